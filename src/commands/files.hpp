#pragma once

#include <span>

#include "commands/command_table.hpp"

namespace vorlik::commands {

// list_project_files, read_project_file.
std::span<const CommandSpec> file_commands();

}  // namespace vorlik::commands
