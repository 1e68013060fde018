/*
 * Finds the bundle and updates folders by path arithmetic and reads the staged manifest from disk.
 * Problems give an empty optional, except in updates_dir, which returns an error for the user.
 */
#include "services/updates/update_places.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace vorlik::services {

namespace fs = std::filesystem;

namespace {

// Staged manifests are a few hundred bytes; a larger file is not one.
constexpr std::uintmax_t kStagedManifestCap = 64 * 1024;

// Looks at the last dot, so "My.Tool.app" passes. A dot at position 0 is refused, as ".app" has no
// name before it.
bool is_bundle_name(const fs::path& name) {
  const std::string text = name.string();
  const auto dot = text.rfind('.');
  return dot != std::string::npos && dot != 0 && text.substr(dot + 1) == "app";
}

}  // namespace

std::optional<fs::path> bundle_dir_of(const fs::path& executable) {
  fs::path folder = executable;
  for (int i = 0; i < 3; ++i) {
    // The parent of a root is the root itself, so without this check a short path would go on
    // looping in place.
    if (!folder.has_relative_path()) return std::nullopt;
    folder = folder.parent_path();
  }
  if (!folder.has_relative_path() || !is_bundle_name(folder.filename())) return std::nullopt;
  return folder;
}

std::optional<fs::path> installed_bundle_dir() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return bundle_dir_of(executable);
}

Result<fs::path> updates_dir(const fs::path& db_path) {
  if (!db_path.has_relative_path()) return fail(500, "db path has no parent directory");
  return db_path.parent_path() / "updates";
}

std::optional<UpdateInfo> read_staged_update(const fs::path& updates) {
  const fs::path file = updates / kStagedManifest;
  std::error_code error;
  // Size is checked before reading, so an oversized file is not loaded into memory.
  if (!fs::is_regular_file(file, error) || fs::file_size(file, error) > kStagedManifestCap ||
      error) {
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return read_update_info(text);
}

}  // namespace vorlik::services
