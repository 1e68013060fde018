#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "core/error.hpp"
#include "ipc/host.hpp"
#include "services/updates/update_archive.hpp"
#include "services/updates/update_check.hpp"
#include "services/updates/update_download.hpp"

namespace vorlik::services {

// Renames a folder; tests put a failing one in its place.
using MoveFolder =
    std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;

std::error_code rename_folder(const std::filesystem::path& from, const std::filesystem::path& to);

struct InstallOptions {
  // Restarts the application into the new bundle; none leaves it running the old code.
  std::shared_ptr<ipc::Host> host;
  UnpackLimits unpack;
  std::uint64_t download_cap = kDownloadCap;
  // How long the new build has to answer `--version` before it counts as broken.
  std::chrono::milliseconds probe_time{std::chrono::seconds(10)};
  MoveFolder move = rename_folder;
};

// The executable a bundle starts.
std::filesystem::path bundle_executable(const std::filesystem::path& bundle);

// The folder beside the bundle where an archive is unpacked and the old bundle waits while the
// new one moves in: on the bundle's own file system, so each move is one rename.
std::filesystem::path bundle_work_dir(const std::filesystem::path& bundle);

// Unpacks `archive` (its members checked first) beside `bundle`, swaps the new bundle in with the
// old one kept aside, and has the new build answer its version probe before the old one is
// removed; then restarts. Any failure leaves the old bundle in place (or names where it is).
Result<void> install_update_archive(const std::filesystem::path& archive,
                                    const std::filesystem::path& bundle, std::uint64_t build_id,
                                    const InstallOptions& options);

// The whole installation: refused while a run is active or another installation is under way,
// then the staged archive, else the site's signed one, downloaded first. Success means the
// restart was asked for; the flag then stays set until the process ends.
Result<void> install_update(const UpdateContext& context, bool runs_active,
                            std::atomic<bool>& in_progress, const InstallOptions& options);

}  // namespace vorlik::services
