#pragma once

#include <span>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "commands/handler.hpp"
#include "commands/ipc_types.hpp"

namespace vorlik::commands {

// One command: reads the call's arguments, asks a service, and gives back the answer, which
// `answer` delivers. A streaming command reads its channel like any argument and sends on it
// before it returns.
using Handler = Reply (*)(const Call&, const CommandEnv&);

enum class Answered { task, at_once };

struct CommandSpec {
  std::string_view name;
  Answered answered;
  Handler handler;
};

// One table per command family; the dispatcher looks names up across all of them.
std::span<const CommandSpec> app_commands();

}  // namespace vorlik::commands
