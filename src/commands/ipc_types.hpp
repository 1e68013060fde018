#pragma once

#include "ipc/call.hpp"
#include "ipc/host.hpp"

namespace vorlik::commands {

// The vocabulary of a call from the window, which every command speaks.
using ipc::Answer;
using ipc::app_error_to_invoke_error;
using ipc::Call;
using ipc::Channel;
using ipc::ChannelOpener;
using ipc::FileDialog;
using ipc::Host;
using ipc::Json;
using ipc::NativeTheme;
using ipc::Responder;
using ipc::Window;

}  // namespace vorlik::commands
