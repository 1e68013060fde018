/*
 * Opens a project's artifacts folder and reads text files beneath it, turning low-level failures
 * into the application's errors. Everything starts from open_artifacts_dir: the ArtifactsDir it
 * returns carries the descriptor used for access and the path used in messages.
 */
#include "services/artifact_files.hpp"

#include "core/confined_request.hpp"
#include "core/utf8.hpp"

namespace vorlik::services {

Result<ArtifactsDir> open_artifacts_dir(const std::filesystem::path& root,
                                        std::string_view project_id) {
  auto dir = make_managed_folder(root, project_id);
  if (!dir) {
    if (dir.error() == ConfinedErrc::link_refused) return fail(400, "Symlinks are not supported");
    return fail(500, "Cannot create artifacts dir: " + dir.error().message());
  }
  // The path is merely joined, not resolved, and serves for naming; reads go through the
  // descriptor moved in beside it.
  return ArtifactsDir{root / project_id, std::move(*dir)};
}

AppError artifact_file_error(const ArtifactsDir& folder, const std::error_code& error,
                             std::string_view relative) {
  return confined_error(error, relative, path_to_text(folder.path / relative));
}

Result<std::string> read_artifact_text(const ArtifactsDir& folder, std::string_view relative) {
  auto bytes = read_file_beneath(folder.dir, relative);
  if (!bytes) return std::unexpected(artifact_file_error(folder, bytes.error(), relative));
  if (!is_valid_utf8(*bytes)) {
    return fail(500, "File is not valid UTF-8: " + path_to_text(folder.path / relative));
  }
  return std::move(*bytes);
}

}  // namespace vorlik::services
