/*
 * Stores and looks up the rows of the `projects` table. Writes that return a project use
 * RETURNING, so the record comes from the stored row through `read_project_row` and needs no
 * second query. Helpers that take a `Connection` run under a lock their caller already holds,
 * which lets a check and the write that depends on it share one hold. An absent project is an
 * empty optional or false, kept apart from database errors.
 */
#include "db/repos/projects.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "db/query.hpp"
#include "db/row_json.hpp"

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
  // `step_one` reports a missing row as an error. Only that error becomes an empty optional; any
  // other goes on to the TRY below and reaches the caller as a failure.
  if (!project && project.error().is_no_row()) return std::nullopt;
  return TRY(std::move(project));
}

namespace {

// Takes the connection, not the `Db`, so that `find_or_insert_project_for_folder` can run it
// inside the transaction it has open. The `?7` used twice in the SQL is what makes both times
// equal.
DbResult<Project> insert_project(Connection& connection, std::string_view name,
                                 const std::optional<std::string>& repo_path,
                                 std::string_view repo_name, std::string_view kind,
                                 const std::optional<std::string>& default_flow_id) {
  auto statement = TRY(connection.prepare_cached(
      "INSERT INTO projects (id, name, repo_path, repo_name, kind, default_flow_id, "
      "created_at, updated_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)\n"
      "RETURNING *"));
  return step_one(statement, read_project_row, new_id("proj"), name, repo_path, repo_name, kind,
                  default_flow_id, now_timestamp());
}

}  // namespace

Result<Project> insert_project_row(Db& db, std::string_view name,
                                   const std::optional<std::string>& repo_path,
                                   std::string_view repo_name, std::string_view kind,
                                   const std::optional<std::string>& default_flow_id) {
  auto lock = lock_db(db);
  return TRY(insert_project(lock.connection(), name, repo_path, repo_name, kind, default_flow_id));
}

Result<Project> find_or_insert_project_for_folder(
    Db& db, std::string_view repo_path, std::string_view name, std::string_view repo_name,
    const std::optional<std::string>& default_flow_id) {
  auto lock = lock_db(db);
  auto transaction = TRY(Transaction::begin(lock.connection(), "BEGIN IMMEDIATE"));
  {
    // The inner scope gives the lookup statement back before the insert and the commit run.
    auto find = TRY(lock->prepare_cached("SELECT * FROM projects WHERE repo_path = ?1"));
    TRY(find.bind_all(repo_path));
    // Leaves without a commit, which loses nothing since only a SELECT has run. The stored project
    // is returned unchanged: the `name`, `repo_name` and `default_flow_id` passed in are ignored.
    if (auto existing = TRY(find.optional(read_project_row))) return std::move(*existing);
  }
  Project project = TRY(insert_project(lock.connection(), name, std::string(repo_path), repo_name,
                                       "code", default_flow_id));
  TRY(transaction.commit());
  return project;
}

namespace {

// Shared by the list and the JSON writer so both give the same projects in the same order.
// Projects with equal `updated_at` have no fixed order between them.
constexpr std::string_view kListProjectsSql = "SELECT * FROM projects ORDER BY updated_at DESC";

}  // namespace

Result<std::vector<Project>> list_project_rows(Db& db) {
  return query_list(db, kListProjectsSql, read_project_row);
}

Result<void> write_project_rows(Db& db, std::string& out) {
  return query_json_array(db, kListProjectsSql, out, RowJsonWriter<Project>{});
}

// Both columns are overwritten each time: an absent `default_flow_id` clears the stored flow
// instead of keeping it, and the time moves even when the values are the same as before.
Result<std::optional<Project>> update_project_row(
    Db& db, std::string_view id, std::string_view name,
    const std::optional<std::string>& default_flow_id) {
  return query_optional(
      db,
      "UPDATE projects SET name = ?2, default_flow_id = ?3, updated_at = ?4 WHERE id = ?1 "
      "RETURNING *",
      read_project_row, id, name, default_flow_id, now_timestamp());
}

Result<bool> delete_project_row(Db& db, std::string_view id) {
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached("DELETE FROM projects WHERE id = ?1"));
  TRY(statement.bind_all(id));
  TRY(statement.run());
  // The count belongs to the connection, so it is read while the lock is still held; another
  // caller's statement would replace it.
  return lock->affected_rows() > 0;
}

namespace {

constexpr std::string_view kOtherProjectWithRepoSql =
    "SELECT EXISTS(SELECT 1 FROM projects WHERE repo_path=?1 AND id<>?2)";

DbResult<bool> other_project_has_repo(Connection& connection, std::string_view repo_path,
                                      std::string_view project_id) {
  auto statement = TRY(connection.prepare_cached(kOtherProjectWithRepoSql));
  // `SELECT EXISTS` yields exactly one row, 0 or 1, so the "no row" error cannot come up here.
  // Leaving out the project's own id means that a path it already holds does not count as taken.
  const auto found = TRY(step_one(
      statement, [](const Row& row) { return row.integer_at(0); }, repo_path, project_id));
  return found != 0;
}

}  // namespace

// The answer holds only until the lock is released, so `attach_build_repository` does not rely on
// it and asks again under its own lock.
Result<bool> repo_path_taken_by_other(Db& db, std::string_view repo_path,
                                      std::string_view project_id) {
  auto lock = lock_db(db);
  return TRY(other_project_has_repo(lock.connection(), repo_path, project_id));
}

Result<std::optional<Project>> attach_build_repository(Db& db, std::string_view project_id,
                                                       std::string_view repo_path,
                                                       std::string_view repo_name) {
  auto lock = lock_db(db);
  // Runs before the project itself is looked for, so an unknown `project_id` with a path that
  // another project holds gets the 409, not an empty result.
  if (TRY(other_project_has_repo(lock.connection(), repo_path, project_id))) {
    return fail(409, "This repository is already attached to another project");
  }
  // The kind is tested in the WHERE clause, so a code project matches no row, stays untouched and
  // comes back as none, just like an id that does not exist.
  auto update = TRY(lock->prepare_cached(
      "UPDATE projects SET repo_path=?2,repo_name=?3,updated_at=?4 WHERE id=?1 AND "
      "kind='venture' RETURNING *"));
  TRY(update.bind_all(project_id, repo_path, repo_name, now_timestamp()));
  return TRY(update.optional(read_project_row));
}

}  // namespace vorlik::db
