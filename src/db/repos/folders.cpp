/*
 * Stores the folders of a project in `thread_folders`. Rows are read by read_folder_row, also
 * those that an insert, update or delete hands back through RETURNING, so a write needs no second
 * query. Rename and delete share write_folder_row, which holds the lock for its one statement.
 */
#include "db/repos/folders.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "db/query.hpp"

namespace vorlik::db {

namespace {

// A one-row write whose "no row" outcome means that the key named nothing.
template <typename... Params>
Result<std::optional<Folder>> write_folder_row(Db& db, std::string_view sql,
                                               const Params&... params) {
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached(sql));
  auto folder = query_folder_row(statement, params...);
  // Only the "no row" error becomes an empty result; other database errors pass on to the caller
  // below.
  if (!folder && folder.error().is_no_row()) return std::nullopt;
  return TRY(std::move(folder));
}

}  // namespace

DbResult<Folder> read_folder_row(const Row& row) {
  Folder folder;
  folder.id = TRY(row.text("id"));
  folder.project_id = TRY(row.text("project_id"));
  folder.name = TRY(row.text("name"));
  folder.created_at = TRY(row.text("created_at"));
  folder.updated_at = TRY(row.text("updated_at"));
  return folder;
}

Result<std::optional<Folder>> get_folder_row(Db& db, std::string_view id) {
  return query_optional(db, "SELECT * FROM thread_folders WHERE id = ?1", read_folder_row, id);
}

Result<std::vector<Folder>> list_folder_rows(Db& db, std::string_view project_id) {
  // NOCASE folds ASCII letters only; equal names keep the order they were made in.
  return query_list(db,
                    "SELECT * FROM thread_folders WHERE project_id = ?1\n"
                    "ORDER BY name COLLATE NOCASE, created_at, id",
                    read_folder_row, project_id);
}

// Does not use write_folder_row, because an insert that returns no row is an error here, not an
// unknown id.
Result<Folder> insert_folder_row(Db& db, std::string_view project_id, std::string_view name) {
  const std::string now = now_timestamp();
  const std::string id = new_id("fld");
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached(
      "INSERT INTO thread_folders (id, project_id, name, created_at, updated_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?4)\n"
      "RETURNING *"));
  return TRY(query_folder_row(statement, id, project_id, name, now));
}

// The new time is set even when the name stays the same, and `created_at` is left alone.
Result<std::optional<Folder>> rename_folder_row(Db& db, std::string_view id,
                                                std::string_view name) {
  return write_folder_row(
      db, "UPDATE thread_folders SET name = ?2, updated_at = ?3 WHERE id = ?1 RETURNING *", id,
      name, now_timestamp());
}

// RETURNING hands back the deleted row, and its presence alone tells whether the id existed.
Result<bool> delete_folder_row(Db& db, std::string_view id) {
  const auto deleted =
      TRY(write_folder_row(db, "DELETE FROM thread_folders WHERE id = ?1 RETURNING *", id));
  return deleted.has_value();
}

}  // namespace vorlik::db
