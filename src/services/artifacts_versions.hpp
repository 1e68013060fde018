#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/confined.hpp"
#include "core/error.hpp"
#include "db/db.hpp"
#include "db/statement.hpp"
#include "services/artifact_files.hpp"

namespace vorlik::services {

// Content fingerprints of a project's artifacts, taken before and after a run.
struct ArtifactSnapshot {
  // "kind:slug" → SHA-256 of the artifact's files, lower-case hex.
  std::map<std::string, std::string> digests;
  // Artifacts that could not be read ("kind:slug", why); they take no part in the comparison.
  std::vector<std::pair<std::string, std::string>> unreadable;
};

// What a run produced or changed.
struct RunArtifactRecord {
  std::string kind;
  std::string slug;
  std::string title;

  friend bool operator==(const RunArtifactRecord&, const RunArtifactRecord&) = default;
};

// The kinds whose text is kept as versions: every folder kind but "image".
bool is_versioned_kind(std::string_view kind);

// The regular files of the artifact at `artifact` in the project's folder, as paths inside it
// (one empty path when the artifact is a single file), links skipped, sorted component-wise.
// Anything else that is neither a file nor a folder makes it unreadable (ENOTDIR).
FsResult<std::vector<std::filesystem::path>> collect_artifact_files(const ConfinedDir& project,
                                                                    std::string_view artifact);

// SHA-256 over each file's relative path, its length (8 bytes, little-endian) and its bytes,
// read in pieces so that large artifacts never sit in memory whole.
Result<std::string> artifact_digest(const ArtifactsDir& project, std::string_view artifact);

// Fails only when the project folder cannot be listed at all; an artifact that cannot be read
// is noted as unreadable and left out.
Result<ArtifactSnapshot> snapshot_artifacts(const std::filesystem::path& root,
                                            std::string_view project_id);

struct RecordRunArtifactsInput {
  std::filesystem::path root;
  std::string project_id;
  std::string thread_id;
  std::string run_id;
  std::shared_ptr<db::Db> db;
  // Absent when the snapshot before the run failed: then nothing is attributed.
  std::optional<ArtifactSnapshot> before;
};

// Attributes every new or changed artifact to the run: row, version of its text, thread link.
// Never fails: an unreadable artifact is skipped with one "[artifacts] " line, and any other
// failure is logged and answers the empty list.
std::vector<RunArtifactRecord> record_run_artifact_versions(const RecordRunArtifactsInput& input);

}  // namespace vorlik::services
