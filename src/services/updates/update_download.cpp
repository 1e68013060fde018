/*
 * Fetches an update's archive to disk and its signature into memory, both by https-only requests.
 * The archive is written chunk by chunk under a size cap and flushed before success is reported,
 * and a wrapper around the streaming clears the file away on failure. For the signature, trouble
 * of any kind simply means there is none.
 */
#include "services/updates/update_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/unique_fd.hpp"
#include "services/updates/archive_signature.hpp"

namespace vorlik::services {

namespace {

constexpr std::chrono::seconds kArchiveTimeout{600};
constexpr std::chrono::seconds kSignatureTimeout{30};

// Reads errno as it stands, so it has to be called before anything else can overwrite it.
std::string errno_text() {
  return std::error_code(errno, std::system_category()).message();
}

HttpRequest update_request(const std::string& url, std::chrono::seconds timeout) {
  return {
      .url = url, .headers = {{"User-Agent", "vorlik"}}, .timeout = timeout, .https_only = true};
}

Result<void> write_all(int fd, std::string_view bytes) {
  // write may take fewer bytes than offered: if 4 of 10 go out, the next round offers the
  // remaining 6.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // A signal arrived before anything was written, so the same bytes are offered again.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(500, "Cannot write download file: " + errno_text());
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void> stream_archive(const HttpClient& client, const std::string& url,
                            const std::filesystem::path& file, std::uint64_t cap) {
  auto response = client.send(update_request(url, kArchiveTimeout), {});
  if (!response) return fail(500, "Cannot download the update: " + response.error().message);
  if (response->status() < 200 || response->status() > 299) {
    return fail(500, "Update download failed with HTTP " + std::to_string(response->status()));
  }
  // Opened only after a good status, so an HTTP error creates no file. A link at this name makes
  // the open fail instead of being written through.
  const UniqueFd fd(
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fail(500, "Cannot create download file: " + errno_text());
  std::uint64_t total = 0;
  while (true) {
    auto chunk = response->next_chunk({});
    if (!chunk) return fail(500, "Update download interrupted: " + chunk.error().message);
    if (!*chunk) break;
    // Counted before the write, so no byte past the cap reaches the disk.
    total += (*chunk)->size();
    if (total > cap) return fail(500, "Update download exceeded the 200 MB size cap");
    TRY(write_all(fd.get(), **chunk));
  }
  // Some write errors surface only when the data is flushed, so skipping this could report success
  // for an archive that is not on the disk.
  if (::fsync(fd.get()) != 0) return fail(500, "Cannot flush download file: " + errno_text());
  return {};
}

}  // namespace

Result<void> download_update_archive(const HttpClient& client, const std::string& url,
                                     const std::filesystem::path& file, std::uint64_t cap) {
  auto downloaded = stream_archive(client, url, file, cap);
  if (!downloaded) {
    // A failed removal must not hide the download's own error, and the file may not exist yet if
    // the request itself failed.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  return downloaded;
}

std::optional<std::string> download_signature(const HttpClient& client,
                                              const std::string& archive_url) {
  auto response = client.send(update_request(archive_url + ".sig", kSignatureTimeout), {});
  if (!response || response->status() < 200 || response->status() > 299) return std::nullopt;
  std::string body;
  while (true) {
    auto chunk = response->next_chunk({});
    if (!chunk) return std::nullopt;
    if (!*chunk) return body;
    body += **chunk;
    // Reading stops as soon as the body is too long. A body that is too short is returned as it
    // is; check_archive_signature rejects it by its size.
    if (body.size() > kSignatureFileSize) return std::nullopt;
  }
}

}  // namespace vorlik::services
