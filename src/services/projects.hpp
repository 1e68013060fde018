#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "db/db.hpp"
#include "db/repos/projects.hpp"
#include "services/runs_in_progress.hpp"

namespace vorlik::services {

// Strings are kept exactly as sent; the rules trim where they must.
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

// What the user typed for a folder, made absolute: "~" and "~/…" are taken from `home` as
// typed, anything else is cleaned up lexically (relative texts count from `home`).
std::filesystem::path resolve_repo_path(std::string_view typed, const std::filesystem::path& home);

Result<std::vector<db::Project>> list_projects(db::Db& db);
// The same projects written into `out` as their JSON array.
Result<void> write_projects(db::Db& db, std::string& out);
Result<db::Project> get_project(db::Db& db, std::string_view id);
// A folder that a project holds already (its stored text exactly; a trailing "/" makes another
// text) gives that project back unchanged.
Result<db::Project> create_project(db::Db& db, const CreateProjectInput& input,
                                   const std::filesystem::path& home);
Result<db::Project> update_project(db::Db& db, std::string_view id,
                                   const UpdateProjectInput& input);
// Refused with 409 while a run of one of the project's threads has not finished.
Result<void> delete_project(db::Db& db, const RunsInProgress& runs, std::string_view id);

}  // namespace vorlik::services
