/*
 * Answers what the download site offers at a given time, from a shared cache or by one HTTP
 * request. The cache's lock is held from the age check to the store, and a failed fetch is stored
 * just like a good one.
 */
#include "services/updates/remote_manifest.hpp"

#include "core/log.hpp"

namespace vorlik::services {

namespace {

constexpr std::size_t kManifestBodyCap = 8192;
constexpr std::chrono::seconds kManifestTimeout{5};

std::optional<RemoteManifest> request_manifest(const HttpClient& client, const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.headers = {{"User-Agent", "vorlik"}};
  request.timeout = kManifestTimeout;
  request.https_only = true;
  auto response = client.send(request, {});
  if (!response || response->status() < 200 || response->status() > 299) return std::nullopt;
  std::string body;
  while (true) {
    auto chunk = response->next_chunk({});
    // An error drops what has arrived so far, so a body cut off midway is not parsed; an empty
    // chunk marks the regular end.
    if (!chunk) return std::nullopt;
    if (!*chunk) break;
    if (body.size() + (*chunk)->size() > kManifestBodyCap) return std::nullopt;
    body += **chunk;
  }
  return read_remote_manifest(body);
}

}  // namespace

std::optional<RemoteManifest> fetch_remote_manifest(const HttpClient& client,
                                                    const UpdateSource& source,
                                                    ManifestCache& cache, Clock::time_point now) {
  std::lock_guard held(cache.lock);
  // A `now` before the last check counts as fresh, so a clock set back keeps the stored answer. An
  // age of 3599 s is still served from the cache, 3600 s is not.
  if (cache.checked_at &&
      (now < *cache.checked_at || std::chrono::duration_cast<std::chrono::seconds>(
                                      now - *cache.checked_at) < kManifestCacheLife)) {
    return cache.manifest;
  }
  // A build that names no site has no remote source: nothing to ask and nothing to report.
  std::optional<RemoteManifest> manifest;
  if (!source.manifest_url.empty()) {
    manifest = request_manifest(client, source.manifest_url);
    if (!manifest) log_line("updates", "remote manifest unavailable; next attempt in an hour");
  }
  cache.checked_at = now;
  cache.manifest = manifest;
  return manifest;
}

}  // namespace vorlik::services
