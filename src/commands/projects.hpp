#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/live_run_registry.hpp"
#include "commands/command_table.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "db/db.hpp"
#include "db/repos/projects.hpp"

namespace vorlik::commands {

// Strings are kept exactly as sent; the commands trim where they must.
struct CreateProjectInput {
  std::optional<std::string> name;
  std::optional<std::string> repo_path;
  std::string kind = "code";
  std::optional<std::string> default_flow_id;
};

struct UpdateProjectInput {
  std::string name;
  std::optional<std::string> default_flow_id;
};

JsonResult<CreateProjectInput> read_create_project_input(const Json& value);
JsonResult<UpdateProjectInput> read_update_project_input(const Json& value);

// What the user typed for a folder, made absolute: "~" and "~/…" are taken from `home` as
// typed, anything else is cleaned up lexically (relative texts count from `home`).
std::filesystem::path resolve_repo_path(std::string_view typed, const std::filesystem::path& home);

Result<std::vector<db::Project>> list_projects(db::Db& db);
Result<db::Project> get_project(db::Db& db, std::string_view id);
// A folder that a project holds already (its stored text exactly; a trailing "/" makes another
// text) gives that project back unchanged.
Result<db::Project> create_project(db::Db& db, const CreateProjectInput& input,
                                   const std::filesystem::path& home);
Result<db::Project> update_project(db::Db& db, std::string_view id,
                                   const UpdateProjectInput& input);
// Refused with 409 while a run of one of the project's threads has not finished.
Result<void> delete_project(db::Db& db, const agent::LiveRunRegistry& runs, std::string_view id);

// list_projects, get_project, create_project, update_project, delete_project.
std::span<const CommandSpec> project_commands();

}  // namespace vorlik::commands
