#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "db/db.hpp"

namespace vorlik::db {

// One stored version of an artifact's text.
struct ArtifactVersion {
  std::string id;
  std::string artifact_id;
  std::optional<std::string> thread_id;
  std::optional<std::string> run_id;
  std::int64_t version = 0;
  std::string content;
  std::optional<std::string> superseded_by;
  std::string created_at;
};

DbResult<ArtifactVersion> read_artifact_version_row(const Row& row);

// What one new version stores.
struct NewArtifactVersion {
  std::string artifact_id;
  std::string thread_id;
  std::string run_id;
  std::string content;
};

// Stores the next version number, chained to the previous newest (which it supersedes), in one
// transaction, and returns it as stored.
Result<ArtifactVersion> insert_artifact_version_row(Db& db, const NewArtifactVersion& version);

}  // namespace vorlik::db
