#pragma once

#include <span>

#include "commands/command_table.hpp"

namespace vorlik::commands {

// upload_thread_file.
std::span<const CommandSpec> upload_commands();

}  // namespace vorlik::commands
