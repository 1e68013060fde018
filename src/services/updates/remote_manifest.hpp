#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "core/http_client.hpp"
#include "core/wait.hpp"
#include "services/updates/update_manifest.hpp"

namespace vorlik::services {

// Where released builds come from, and who signs them.
struct UpdateSource {
  // The release manifest's https address; empty when the build names no download site.
  std::string manifest_url;
  // The signer's raw Ed25519 public key (32 bytes); empty when the build trusts no signer.
  std::string public_key;
};

// The last answer of the download site, asked at most once an hour, a failure included, so
// a site that is down is not asked at every poll of the window.
struct ManifestCache {
  // Held across the one request, so concurrent callers wait for its answer.
  std::mutex lock;
  std::optional<Clock::time_point> checked_at;
  std::optional<RemoteManifest> manifest;
};

inline constexpr std::chrono::seconds kManifestCacheLife{3600};

// The site's manifest as of `now`: cached for an hour, else one GET (5 s, at most 8,192
// bytes, https only) whose failure logs one line and is remembered as none.
std::optional<RemoteManifest> fetch_remote_manifest(const HttpClient& client,
                                                    const UpdateSource& source,
                                                    ManifestCache& cache,
                                                    Clock::time_point now = Clock::now());

}  // namespace vorlik::services
