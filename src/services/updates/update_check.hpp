#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/error.hpp"
#include "core/http_client.hpp"
#include "services/updates/remote_manifest.hpp"
#include "services/updates/update_manifest.hpp"

namespace vorlik::services {

// What deciding on an update reads: the running build and where it lives, and the two sources.
struct UpdateContext {
  // The installed bundle; none in a development run.
  std::optional<std::filesystem::path> bundle;
  std::filesystem::path db_path;
  std::uint64_t build_id = 0;
  // None where the state has no client: then the site is never asked.
  std::optional<HttpClient> client;
  UpdateSource source;
  ManifestCache* cache = nullptr;
};

// The site's manifest when it offers a newer build.
std::optional<RemoteManifest> newer_remote_manifest(const UpdateContext& context);

// None in a development run or when no source offers a newer build; a newer staged build
// wins without asking the site. Fails only when the updates folder cannot be named.
Result<std::optional<UpdateInfo>> check_for_update(const UpdateContext& context);

}  // namespace vorlik::services
