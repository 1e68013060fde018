#pragma once

#include <span>

#include "commands/command_table.hpp"

namespace vorlik::commands {

// create_thread, update_thread, list_threads.
std::span<const CommandSpec> thread_commands();

}  // namespace vorlik::commands
