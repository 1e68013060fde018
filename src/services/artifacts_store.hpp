#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "db/db.hpp"
#include "db/repos/artifacts.hpp"

namespace vorlik::services {

// Every kind, in the order of the table's check and of every list of kinds.
inline constexpr std::array<std::string_view, 12> kArtifactKinds{
    "spec", "prototype", "prompt", "document", "link", "image",
    "file", "brief",     "memo",   "research", "plan", "prd"};

// The kinds stored as one file each in a folder of their own.
struct FolderKind {
  std::string_view kind;
  std::string_view folder;
  std::string_view extension;
  std::string_view label;
};
std::span<const FolderKind> folder_kinds();

bool is_artifact_kind(std::string_view kind);
// "file" has the folder "files" and no extension; "prototype" has neither.
std::optional<std::string_view> artifact_kind_folder(std::string_view kind);
std::optional<std::string_view> artifact_kind_extension(std::string_view kind);
std::optional<std::string_view> artifact_kind_label(std::string_view kind);

// The project's folder under the artifacts root, created with its parents when missing (see
// `open_artifacts_dir`).
Result<std::filesystem::path> ensure_artifacts_dir(const std::filesystem::path& root,
                                                   std::string_view project_id);

// Where the artifact lies inside the project's folder: "specs/<slug>.md", "files/<name>", or
// the prototype's folder "<slug>". A "file" name must be one safe component; folder-kind slugs
// and prototype names are not inspected (callers with outside input check them lexically, and
// the disk is reached only beneath the project's folder).
Result<std::string> artifact_relative_path(std::string_view kind, std::string_view slug);

// The artifact's file, or its folder for a prototype, in the project's folder made when missing.
Result<std::filesystem::path> artifact_path(const std::filesystem::path& root,
                                            std::string_view project_id, std::string_view kind,
                                            std::string_view slug);

struct ScannedArtifact {
  std::int64_t modified = 0;  // milliseconds since the epoch; 0 when unknown
  std::string kind;
  std::string slug;

  friend bool operator==(const ScannedArtifact&, const ScannedArtifact&) = default;
};

// "kind:slug": how files, rows and snapshots are matched.
std::string artifact_key(std::string_view kind, std::string_view slug);

// The artifacts on disk: prototypes, then files, then the folder kinds in table order. Entries
// that cannot be read are skipped; only a project folder that cannot be created fails.
Result<std::vector<ScannedArtifact>> scan_artifact_files(const std::filesystem::path& root,
                                                         std::string_view project_id);

// The title inside the artifact's file (markdown heading, or <title> of images and prototypes),
// else the slug.
Result<std::string> read_artifact_title(const std::filesystem::path& root,
                                        std::string_view project_id, std::string_view kind,
                                        std::string_view slug);

}  // namespace vorlik::services
