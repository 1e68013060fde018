#pragma once

#include <span>

#include "commands/command_table.hpp"
#include "core/json.hpp"
#include "services/threads.hpp"

namespace vorlik::commands {

// An absent or null `input` reads as an input without members.
JsonResult<services::CreateThreadInput> read_create_thread_input(const Json* value);
JsonResult<services::ThreadPatch> read_thread_patch(const Json& value);

// create_thread, update_thread, list_threads.
std::span<const CommandSpec> thread_commands();

}  // namespace vorlik::commands
