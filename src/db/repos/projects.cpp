#include "db/repos/projects.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"

namespace vorlik::db {

DbResult<Project> read_project_row(const Row& row) {
  Project project;
  project.id = TRY(row.text("id"));
  project.name = TRY(row.text("name"));
  project.repo_path = TRY(row.optional_text("repo_path"));
  project.repo_name = TRY(row.text("repo_name"));
  project.kind = TRY(row.text("kind"));
  project.default_flow_id = TRY(row.optional_text("default_flow_id"));
  project.created_at = TRY(row.text("created_at"));
  project.updated_at = TRY(row.text("updated_at"));
  return project;
}

DbResult<Project> query_project_row(Statement& statement, std::string_view key) {
  return step_one(statement, read_project_row, key);
}

Result<std::optional<Project>> get_project_row(Db& db, std::string_view id) {
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached("SELECT * FROM projects WHERE id = ?1"));
  auto project = query_project_row(statement, id);
  if (!project && project.error().is_no_row()) return std::nullopt;
  return TRY(std::move(project));
}

Result<Project> insert_project_row(Db& db, std::string_view name,
                                   const std::optional<std::string>& repo_path,
                                   std::string_view repo_name, std::string_view kind,
                                   const std::optional<std::string>& default_flow_id) {
  const std::string now = now_timestamp();
  return query_one(db,
                   "INSERT INTO projects (id, name, repo_path, repo_name, kind, default_flow_id, "
                   "created_at, updated_at)\n"
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)\n"
                   "RETURNING *",
                   read_project_row, new_id("proj"), name, repo_path, repo_name, kind,
                   default_flow_id, now);
}

}  // namespace vorlik::db
