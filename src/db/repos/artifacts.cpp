#include "db/repos/artifacts.hpp"

namespace vorlik::db {

DbResult<Artifact> read_artifact_row(const Row& row) {
  Artifact artifact;
  artifact.id = TRY(row.text("id"));
  artifact.project_id = TRY(row.text("project_id"));
  artifact.thread_id = TRY(row.optional_text("thread_id"));
  artifact.run_id = TRY(row.optional_text("run_id"));
  artifact.kind = TRY(row.text("kind"));
  artifact.slug = TRY(row.text("slug"));
  artifact.title = TRY(row.text("title"));
  artifact.created_at = TRY(row.text("created_at"));
  artifact.updated_at = TRY(row.text("updated_at"));
  return artifact;
}

Result<std::optional<Artifact>> find_artifact_by_slug(Db& db, std::string_view project_id,
                                                      std::string_view kind,
                                                      std::string_view slug) {
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached(
      "SELECT * FROM artifacts WHERE project_id = ?1 AND kind = ?2 AND slug = ?3"));
  auto artifact = query_artifact_row(statement, project_id, kind, slug);
  if (!artifact && artifact.error().is_no_row()) return std::nullopt;
  return TRY(std::move(artifact));
}

Result<std::optional<Artifact>> get_artifact_row(Db& db, std::string_view id) {
  return query_optional(db, "SELECT * FROM artifacts WHERE id = ?1", read_artifact_row, id);
}

Result<std::vector<Artifact>> list_project_artifact_rows(Db& db, std::string_view project_id,
                                                         const std::optional<std::string>& kind) {
  return query_list(db,
                    "SELECT * FROM artifacts\n"
                    "WHERE project_id = ?1 AND (?2 IS NULL OR kind = ?2)\n"
                    "ORDER BY updated_at DESC",
                    read_artifact_row, project_id, kind);
}

Result<std::vector<Artifact>> list_thread_artifact_rows(Db& db, std::string_view thread_id) {
  return query_list(db,
                    "SELECT a.* FROM artifacts a\n"
                    "JOIN thread_artifacts ta ON ta.artifact_id = a.id\n"
                    "WHERE ta.thread_id = ?1\n"
                    "ORDER BY ta.created_at, ta.rowid",
                    read_artifact_row, thread_id);
}

}  // namespace vorlik::db
