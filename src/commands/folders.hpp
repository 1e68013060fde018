#pragma once

#include <span>

#include "commands/command_table.hpp"

namespace vorlik::commands {

// list_folders, create_folder, rename_folder, delete_folder.
std::span<const CommandSpec> folder_commands();

}  // namespace vorlik::commands
