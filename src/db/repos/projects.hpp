#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_shape.hpp"
#include "db/db.hpp"
#include "db/query.hpp"

namespace vorlik::db {

struct Project {
  std::string id;
  std::string name;
  std::optional<std::string> repo_path;
  std::string repo_name;
  std::string kind;
  std::optional<std::string> default_flow_id;
  std::string created_at;
  std::string updated_at;

  friend bool operator==(const Project&, const Project&) = default;
};

DbResult<Project> read_project_row(const Row& row);

// Steps a statement the caller prepared with one text parameter; no row is the "no row" error.
DbResult<Project> query_project_row(Statement& statement, std::string_view key);

Result<std::optional<Project>> get_project_row(Db& db, std::string_view id);

// Most recently updated first.
Result<std::vector<Project>> list_project_rows(Db& db);
// The same projects written into `out` as a JSON array of the records, row by row as they are
// read.
Result<void> write_project_rows(Db& db, std::string& out);

// Sets name and default flow and stamps the time; none when no project has the id.
Result<std::optional<Project>> update_project_row(
    Db& db, std::string_view id, std::string_view name,
    const std::optional<std::string>& default_flow_id);

// Whether a row was deleted; the project's threads and what hangs on them go with it.
Result<bool> delete_project_row(Db& db, std::string_view id);

// Stores the values as given (the caller validated them); one timestamp fills both times.
Result<Project> insert_project_row(Db& db, std::string_view name,
                                   const std::optional<std::string>& repo_path,
                                   std::string_view repo_name, std::string_view kind,
                                   const std::optional<std::string>& default_flow_id);

// The project that holds `repo_path` already (whatever its kind), or a new code project made
// from the values. Lookup and insert are one immediate transaction, so registrations of one
// folder that race each other, here or in another process, make one row.
Result<Project> find_or_insert_project_for_folder(
    Db& db, std::string_view repo_path, std::string_view name, std::string_view repo_name,
    const std::optional<std::string>& default_flow_id);

// Whether a project other than `project_id` holds `repo_path`.
Result<bool> repo_path_taken_by_other(Db& db, std::string_view repo_path,
                                      std::string_view project_id);

// Gives the venture its build repository: 409 "This repository is already attached to another
// project" when another project holds the path, checked under the same hold of the lock as the
// update, so no one attaches the folder between the two. None when the project is gone or no
// longer a venture.
Result<std::optional<Project>> attach_build_repository(Db& db, std::string_view project_id,
                                                       std::string_view repo_path,
                                                       std::string_view repo_name);

}  // namespace vorlik::db

namespace vorlik {

inline constexpr std::array<std::string_view, 2> kProjectKinds = {"code", "venture"};

template <>
struct JsonShape<db::Project> {
  static constexpr std::string_view name = "Project";
  static constexpr WireNames kinds{"ProjectKind", kProjectKinds};
  static constexpr auto fields = std::tuple{
      json_field("id", &db::Project::id),
      json_field("name", &db::Project::name),
      json_field("repoPath", &db::Project::repo_path),
      json_field("repoName", &db::Project::repo_name),
      json_field("kind", &db::Project::kind).one_of(kinds),
      json_field("defaultFlowId", &db::Project::default_flow_id),
      json_field("createdAt", &db::Project::created_at),
      json_field("updatedAt", &db::Project::updated_at),
  };
};

}  // namespace vorlik
