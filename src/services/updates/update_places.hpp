#pragma once

#include <filesystem>
#include <optional>

#include "core/error.hpp"
#include "services/updates/update_manifest.hpp"

namespace vorlik::services {

// The bundle folder holding `executable` at Contents/MacOS/<name>: its third parent, when that
// folder's name has the extension "app" exactly (so not ".app" alone, nor "Vorlik.APP"). The two
// folders in between are not examined.
std::optional<std::filesystem::path> bundle_dir_of(const std::filesystem::path& executable);

// The running executable's bundle; none in a development run or when the executable's path
// cannot be read.
std::optional<std::filesystem::path> installed_bundle_dir();

// "updates" beside the database; not created here. 500 "db path has no parent directory" for
// an empty path or a root.
Result<std::filesystem::path> updates_dir(const std::filesystem::path& db_path);

// `latest.json` in the updates folder, as the install script staged it; none when it is missing
// or does not read.
std::optional<UpdateInfo> read_staged_update(const std::filesystem::path& updates);

// Names inside the updates folder.
inline constexpr std::string_view kStagedManifest = "latest.json";
inline constexpr std::string_view kArchiveName = "Vorlik.app.tar.gz";
inline constexpr std::string_view kDownloadFolder = "remote";
inline constexpr std::string_view kBundleName = "Vorlik.app";

}  // namespace vorlik::services
