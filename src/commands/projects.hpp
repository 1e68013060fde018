#pragma once

#include <span>

#include "commands/command_table.hpp"

namespace vorlik::commands {

// list_projects, get_project, create_project, update_project, delete_project.
std::span<const CommandSpec> project_commands();

}  // namespace vorlik::commands
