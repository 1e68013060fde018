#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_shape.hpp"
#include "db/db.hpp"
#include "db/query.hpp"

namespace vorlik::db {

struct Artifact {
  std::string id;
  std::string project_id;
  std::optional<std::string> thread_id;
  std::optional<std::string> run_id;
  std::string kind;
  std::string slug;
  std::string title;
  std::string created_at;
  std::string updated_at;

  friend bool operator==(const Artifact&, const Artifact&) = default;
};

DbResult<Artifact> read_artifact_row(const Row& row);

// Binds the parameters to a statement the caller prepared and reads its first row; no row is
// the "no row" error.
template <typename... Params>
DbResult<Artifact> query_artifact_row(Statement& statement, const Params&... params) {
  return step_one(statement, read_artifact_row, params...);
}

// By identity: one artifact per project, kind and slug.
Result<std::optional<Artifact>> find_artifact_by_slug(Db& db, std::string_view project_id,
                                                      std::string_view kind, std::string_view slug);
Result<std::optional<Artifact>> get_artifact_row(Db& db, std::string_view id);

// Most recently updated first; no kind lists every kind.
Result<std::vector<Artifact>> list_project_artifact_rows(Db& db, std::string_view project_id,
                                                         const std::optional<std::string>& kind);

// In the order the artifacts were linked to the thread.
Result<std::vector<Artifact>> list_thread_artifact_rows(Db& db, std::string_view thread_id);

struct ArtifactUpsert {
  std::string project_id;
  std::string kind;
  std::string slug;
  std::string title;
  std::optional<std::string> thread_id;
  std::optional<std::string> run_id;
};

// Inserts the row, or updates title and time of the existing one (keeping its thread and run
// when none are given).
Result<Artifact> upsert_artifact_row(Db& db, const ArtifactUpsert& upsert);

// Deleting a row that is not there is not an error.
Result<void> delete_artifact_row(Db& db, std::string_view project_id, std::string_view kind,
                                 std::string_view slug);

// Links the artifact to the thread; a link that exists stays as it was.
Result<void> link_thread_artifact_row(Db& db, std::string_view thread_id,
                                      std::string_view artifact_id);

// The thread's links become exactly `artifact_ids`, in that order, in one transaction.
Result<void> replace_thread_artifact_rows(Db& db, std::string_view thread_id,
                                          const std::vector<std::string>& artifact_ids);

}  // namespace vorlik::db

namespace vorlik {

template <>
struct JsonShape<db::Artifact> {
  static constexpr std::string_view name = "Artifact";
  static constexpr auto fields = std::tuple{
      json_field("id", &db::Artifact::id),
      json_field("projectId", &db::Artifact::project_id),
      json_field("threadId", &db::Artifact::thread_id),
      json_field("runId", &db::Artifact::run_id),
      json_field("kind", &db::Artifact::kind),
      json_field("slug", &db::Artifact::slug),
      json_field("title", &db::Artifact::title),
      json_field("createdAt", &db::Artifact::created_at),
      json_field("updatedAt", &db::Artifact::updated_at),
  };
};

}  // namespace vorlik
