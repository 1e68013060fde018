#pragma once

#include <span>

#include "commands/command_table.hpp"
#include "core/json.hpp"
#include "services/projects.hpp"

namespace vorlik::commands {

JsonResult<services::CreateProjectInput> read_create_project_input(const Json& value);
JsonResult<services::UpdateProjectInput> read_update_project_input(const Json& value);

// list_projects, get_project, create_project, update_project, delete_project.
std::span<const CommandSpec> project_commands();

}  // namespace vorlik::commands
