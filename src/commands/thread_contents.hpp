#pragma once

#include <span>

#include "commands/command_table.hpp"

namespace vorlik::commands {

// get_thread, delete_thread, list_thread_messages, clear_thread_messages, list_thread_runs,
// list_thread_changes.
std::span<const CommandSpec> thread_content_commands();

}  // namespace vorlik::commands
