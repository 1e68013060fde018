/*
 * Replaces the installed bundle with a newer build and restarts into it. The archive is either
 * staged on disk or downloaded and verified against its signature, and both ways meet in
 * install_update_archive. That unpacks next to the bundle, swaps the folders by moving them and
 * probes the new build in its final place. The old bundle is kept aside until the probe has
 * passed, so a failed step can move it back. A flag shared with the caller lets one installation
 * run at a time.
 */
#include "services/updates/update_install.hpp"

#include <cstdio>
#include <string>

#include "core/log.hpp"
#include "core/private_folders.hpp"
#include "core/process_runner.hpp"
#include "services/updates/archive_signature.hpp"
#include "services/updates/update_places.hpp"

namespace vorlik::services {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kProbeOutputCap = 4096;

// For cleanup whose failure should not change the outcome; a path that does not exist is no error
// here.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Starts the new executable with a bound on its time. What it prints is not looked at: a
// successful run is the whole answer.
Result<void> probe_new_build(const fs::path& bundle, std::chrono::milliseconds bound) {
  static const Environment environment{{"PATH", "/usr/bin:/bin"}};
  const std::string arguments[] = {"--version"};
  auto answered =
      run_process(environment, std::nullopt, std::nullopt, bundle_executable(bundle).string(),
                  arguments, static_cast<std::uint64_t>(bound.count()), kProbeOutputCap);
  if (answered) return {};
  return fail(500,
              "the new build did not answer its version probe (" + answered.error().message + ")");
}

// Puts the old bundle back after error A; the reply names where it is when that fails too.
AppError restored(const fs::path& previous, const fs::path& bundle, const std::string& error_a,
                  const MoveFolder& move) {
  // A move returns an error code, which is true when the move failed, so this branch means the way
  // back failed as well.
  if (const auto error_b = move(previous, bundle)) {
    return {500, "Cannot install new app: " + error_a + "; restoring the previous app failed (" +
                     error_b.message() + ") — it is at " + previous.string()};
  }
  return {500, "Cannot install new app: " + error_a};
}

Result<void> swap_in(const fs::path& fresh, const fs::path& bundle, const fs::path& previous,
                     const InstallOptions& options) {
  // A folder left here by an earlier run would block the move below, since a rename does not
  // replace a folder that has contents.
  remove_quietly(previous);
  if (const auto error = options.move(bundle, previous)) {
    return fail(500, "Cannot move current app aside: " + error.message());
  }
  // Between the two moves there is no bundle at its path, so a failure here has to put the old one
  // back before returning.
  if (const auto error = options.move(fresh, bundle)) {
    return std::unexpected(restored(previous, bundle, error.message(), options.move));
  }
  // Probed after the move, so the build is tried at the very path it will be started from.
  if (auto probed = probe_new_build(bundle, options.probe_time); !probed) {
    // The refused build has to be gone before the old bundle can be moved back to the same path.
    remove_quietly(bundle);
    return std::unexpected(restored(previous, bundle, probed.error().message, options.move));
  }
  return {};
}

// The swap is finished by now and is not undone: a failure here leaves the new build installed,
// and the reply asks for a restart by hand.
Result<void> restart(const fs::path& bundle, const InstallOptions& options) {
  if (!options.host) return fail(500, "The update is installed; restart Vorlik to use it");
  if (auto restarted = options.host->restart(bundle_executable(bundle)); !restarted) {
    return fail(500,
                "The update is installed; restart Vorlik to use it: " + restarted.error().message);
  }
  return {};
}

Result<void> install_download(const UpdateContext& context, const fs::path& updates,
                              const fs::path& bundle, const RemoteManifest& manifest,
                              const InstallOptions& options) {
  const fs::path folder = updates / kDownloadFolder;
  if (const auto error = create_private_folders(folder)) {
    return fail(500, "Cannot create download dir: " + error.message());
  }
  const fs::path archive = folder / kArchiveName;
  // Clears whatever an earlier try left; a folder or link under this name would make the
  // download's open fail.
  remove_quietly(archive);
  TRY(download_update_archive(*context.client, manifest.url, archive, options.download_cap));
  const auto signature = download_signature(*context.client, manifest.url);
  // A signature that could not be fetched becomes empty text, whose size of 0 is not the required
  // 96, so it is rejected like a wrong one.
  const auto verdict =
      check_archive_signature(archive, signature.value_or(""), context.source.public_key);
  if (verdict != SignatureVerdict::valid) {
    // The caller gets the same reply in both cases; only the log tells a different signer from a
    // bad signature.
    if (verdict == SignatureVerdict::other_key) {
      log_line("updates", "signature key mismatch for {}", archive.string());
    } else {
      log_line("updates", "signature check rejected {}", archive.string());
    }
    remove_quietly(archive);
    return fail(500, "downloaded update failed signature verification");
  }
  return install_update_archive(archive, bundle, manifest.info.build_id, options);
}

}  // namespace

std::error_code rename_folder(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return error;
}

fs::path bundle_executable(const fs::path& bundle) {
  return bundle / "Contents" / "MacOS" / "vorlik";
}

// Beside the bundle, because a rename cannot cross file systems and the swap moves folders between
// the two: /Applications/Vorlik.app gives /Applications/.vorlik-update.
fs::path bundle_work_dir(const fs::path& bundle) {
  return bundle.parent_path() / ".vorlik-update";
}

Result<void> install_update_archive(const fs::path& archive, const fs::path& bundle,
                                    std::uint64_t build_id, const InstallOptions& options) {
  const fs::path work = bundle_work_dir(bundle);
  const fs::path scratch = work / ("extract-" + std::to_string(build_id));
  std::error_code error;
  // Files left from an earlier try at the same build would otherwise mix with the freshly unpacked
  // ones, so failing to clear them ends the installation.
  fs::remove_all(scratch, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    return fail(500,
                "Cannot clear previous scratch dir " + scratch.string() + ": " + error.message());
  }
  if (const auto created = create_private_folders(scratch)) {
    return fail(500, "Cannot create scratch dir: " + created.message());
  }
  TRY(unpack_update_archive(archive, scratch, options.unpack));
  const fs::path fresh = scratch / kBundleName;
  // check_members also lets through an archive whose Vorlik.app is a plain file, and that must not
  // be swapped in.
  if (!fs::is_directory(fs::symlink_status(fresh, error))) {
    return fail(500, "Update archive did not contain Vorlik.app");
  }
  const fs::path previous = work / "previous.app";
  TRY(swap_in(fresh, bundle, previous, options));
  // The old bundle is given up only here, after swap_in has succeeded; from now on there is
  // nothing to go back to.
  remove_quietly(previous);
  remove_quietly(scratch);
  return restart(bundle, options);
}

Result<void> install_update(const UpdateContext& context, bool runs_active,
                            std::atomic<bool>& in_progress, const InstallOptions& options) {
  if (runs_active) return fail(409, "Stop all active agents before installing an update");
  bool idle = false;
  // Test and set happen in one step, so of two callers arriving together exactly one gets past.
  // The loser returns without touching the flag, which belongs to the winner.
  if (!in_progress.compare_exchange_strong(idle, true)) {
    return fail(409, "An update is already being installed");
  }
  // Wrapped in a lambda so that each return inside, those of TRY included, comes out at one place
  // where the flag can be cleared.
  auto installed = [&]() -> Result<void> {
    if (!context.bundle) {
      return fail(400, "Not running from an installed app bundle — use npm run app:install");
    }
    const fs::path updates = TRY(updates_dir(context.db_path));
    const auto staged = read_staged_update(updates);
    // Same preference as check_for_update, so what gets installed is the source that was offered:
    // a newer staged build goes before the site.
    if (staged && is_newer(*staged, context.build_id)) {
      const fs::path archive = updates / kArchiveName;
      std::error_code error;
      if (!fs::exists(fs::symlink_status(archive, error))) {
        return fail(404, "Update archive is missing — rerun npm run app:install");
      }
      return install_update_archive(archive, *context.bundle, staged->build_id, options);
    }
    if (auto remote = newer_remote_manifest(context)) {
      return install_download(context, updates, *context.bundle, *remote, options);
    }
    // Reached when the site has nothing newer or could not be asked. A staged build that is not
    // newer is told apart from having no build at all.
    if (staged) return fail(409, "Already running the latest build");
    return fail(404, "No update available");
  }();
  // After a restart was asked for the flag stays set: this process is on its way out.
  if (!installed) in_progress.store(false);
  return installed;
}

}  // namespace vorlik::services
