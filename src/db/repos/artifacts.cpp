#include "db/repos/artifacts.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"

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

Result<Artifact> upsert_artifact_row(Db& db, const ArtifactUpsert& upsert) {
  const std::string id = new_id("art");
  const std::string now = now_timestamp();
  return query_one(
      db,
      "INSERT INTO artifacts (id, project_id, thread_id, run_id, kind, slug, title, created_at, "
      "updated_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)\n"
      "ON CONFLICT(project_id, kind, slug) DO UPDATE SET\n"
      "thread_id  = COALESCE(excluded.thread_id, thread_id),\n"
      "run_id     = COALESCE(excluded.run_id, run_id),\n"
      "title      = excluded.title,\n"
      "updated_at = excluded.updated_at\n"
      "RETURNING *",
      read_artifact_row, id, upsert.project_id, upsert.thread_id, upsert.run_id, upsert.kind,
      upsert.slug, upsert.title, now);
}

Result<void> delete_artifact_row(Db& db, std::string_view project_id, std::string_view kind,
                                 std::string_view slug) {
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached(
      "DELETE FROM artifacts WHERE project_id = ?1 AND kind = ?2 AND slug = ?3"));
  TRY(statement.bind_all(project_id, kind, slug));
  TRY(statement.run());
  return {};
}

namespace {

constexpr std::string_view kLinkThreadArtifact =
    "INSERT OR IGNORE INTO thread_artifacts (thread_id, artifact_id, created_at)\n"
    "VALUES (?1, ?2, ?3)";

}  // namespace

Result<void> link_thread_artifact_row(Db& db, std::string_view thread_id,
                                      std::string_view artifact_id) {
  auto lock = lock_db(db);
  auto insert = TRY(lock->prepare_cached(kLinkThreadArtifact));
  TRY(insert.bind_all(thread_id, artifact_id, now_timestamp()));
  TRY(insert.run());
  return {};
}

Result<void> replace_thread_artifact_rows(Db& db, std::string_view thread_id,
                                          const std::vector<std::string>& artifact_ids) {
  auto lock = lock_db(db);
  auto& connection = lock.connection();
  auto transaction = TRY(Transaction::begin(connection));
  {
    auto remove =
        TRY(connection.prepare_cached("DELETE FROM thread_artifacts WHERE thread_id = ?1"));
    TRY(remove.bind_all(thread_id));
    TRY(remove.run());
  }
  const std::string now = now_timestamp();
  for (const auto& id : artifact_ids) {
    auto insert = TRY(connection.prepare_cached(kLinkThreadArtifact));
    TRY(insert.bind_all(thread_id, id, now));
    TRY(insert.run());
  }
  TRY(transaction.commit());
  return {};
}

}  // namespace vorlik::db
