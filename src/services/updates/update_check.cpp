/*
 * Decides whether a build newer than the running one is on offer, looking in the local updates
 * folder first and asking the download site only when nothing newer is staged there.
 */
#include "services/updates/update_check.hpp"

#include "services/updates/update_places.hpp"

namespace vorlik::services {

std::optional<RemoteManifest> newer_remote_manifest(const UpdateContext& context) {
  if (!context.client || context.cache == nullptr) return std::nullopt;
  auto manifest = fetch_remote_manifest(*context.client, context.source, *context.cache);
  if (!manifest || !is_newer(manifest->info, context.build_id)) return std::nullopt;
  return manifest;
}

Result<std::optional<UpdateInfo>> check_for_update(const UpdateContext& context) {
  if (!context.bundle) return std::nullopt;
  const auto updates = TRY(updates_dir(context.db_path));
  // A staged build that is the same or older does not end the search; the site may still have a
  // newer one.
  if (auto staged = read_staged_update(updates); staged && is_newer(*staged, context.build_id)) {
    return staged;
  }
  if (auto remote = newer_remote_manifest(context)) return std::move(remote->info);
  return std::nullopt;
}

}  // namespace vorlik::services
