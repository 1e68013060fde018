/*
 * Adds a numbered version of an artifact and links the version before it to the new one. The
 * insert reads the newest number, writes the next, marks the old row and reads the new row back,
 * under one lock and in one transaction, so an error on the way commits nothing.
 */
#include "db/repos/artifact_versions.hpp"

#include <utility>

#include "core/ids.hpp"
#include "core/time.hpp"

namespace vorlik::db {

DbResult<ArtifactVersion> read_artifact_version_row(const Row& row) {
  ArtifactVersion version;
  version.id = TRY(row.text("id"));
  version.artifact_id = TRY(row.text("artifact_id"));
  version.thread_id = TRY(row.optional_text("thread_id"));
  version.run_id = TRY(row.optional_text("run_id"));
  version.version = TRY(row.integer("version"));
  version.content = TRY(row.text("content"));
  version.superseded_by = TRY(row.optional_text("superseded_by"));
  version.created_at = TRY(row.text("created_at"));
  return version;
}

Result<ArtifactVersion> insert_artifact_version_row(Db& db, const NewArtifactVersion& input) {
  auto lock = lock_db(db);
  auto& connection = lock.connection();
  auto transaction = TRY(Transaction::begin(connection));
  // Stays empty for an artifact without versions; the block below ends the select before the
  // writes start.
  std::optional<std::pair<std::string, std::int64_t>> newest;
  {
    auto select = TRY(connection.prepare_cached(
        "SELECT id, version FROM artifact_versions WHERE artifact_id=?1 ORDER BY version DESC "
        "LIMIT 1"));
    TRY(select.bind_all(input.artifact_id));
    newest =
        TRY(select.optional([](const Row& row) -> DbResult<std::pair<std::string, std::int64_t>> {
          return std::pair(TRY(row.text("id")), TRY(row.integer("version")));
        }));
  }
  const std::string id = new_id("artv");
  // A newest version of 3 gives 4; an artifact's first version is 1.
  const std::int64_t version = newest ? newest->second + 1 : 1;
  {
    auto insert = TRY(
        connection.prepare_cached("INSERT INTO artifact_versions "
                                  "(id,artifact_id,thread_id,run_id,version,content,created_at) "
                                  "VALUES (?1,?2,?3,?4,?5,?6,?7)"));
    TRY(insert.bind_all(id, input.artifact_id, input.thread_id, input.run_id, version,
                        input.content, now_timestamp()));
    TRY(insert.run());
  }
  // Done after the insert, so `superseded_by` names a row that already exists; a first version has
  // nothing to mark.
  if (newest) {
    auto update =
        TRY(connection.prepare_cached("UPDATE artifact_versions SET superseded_by=?2 WHERE id=?1"));
    TRY(update.bind_all(newest->first, id));
    TRY(update.run());
  }
  ArtifactVersion stored;
  {
    // The insert sets no `superseded_by`, and the row is read back whole instead of being rebuilt
    // from the input.
    auto select = TRY(connection.prepare_cached("SELECT * FROM artifact_versions WHERE id=?1"));
    TRY(select.bind_all(id));
    stored = TRY(select.one(read_artifact_version_row));
  }
  TRY(transaction.commit());
  return stored;
}

}  // namespace vorlik::db
