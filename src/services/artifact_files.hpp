#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/confined.hpp"
#include "core/error.hpp"

// The artifacts folders are managed: every file in them is reached through the project
// folder's descriptor with links refused, so neither a link nor a folder swapped for one
// can make the store read, list or remove anything outside.
namespace vorlik::services {

// A project's artifacts folder: where it lies, for messages and prompts, and its descriptor.
struct ArtifactsDir {
  std::filesystem::path path;
  ConfinedDir dir;
};

// The project's folder under the artifacts root, made with its parents when missing: 500
// "Cannot create artifacts dir: …" when it cannot be, 400 "Symlinks are not supported" when a
// link stands in its place.
Result<ArtifactsDir> open_artifacts_dir(const std::filesystem::path& root,
                                        std::string_view project_id);

// A failed access to `relative` in the folder, its path named as the message needs it.
AppError artifact_file_error(const ArtifactsDir& folder, const std::error_code& error,
                             std::string_view relative);

// The file `relative` in the folder as UTF-8 text; text that is not UTF-8 is a 500 naming it.
Result<std::string> read_artifact_text(const ArtifactsDir& folder, std::string_view relative);

}  // namespace vorlik::services
