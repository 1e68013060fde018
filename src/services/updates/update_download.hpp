#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/http_client.hpp"

namespace vorlik::services {

// 200 MiB: a download of exactly this many bytes is still taken.
inline constexpr std::uint64_t kDownloadCap = 209'715'200;

// Streams the archive at `url` (https only, redirects included; 600 s; User-Agent "vorlik")
// into `file`, created afresh and made durable. On any failure the file is gone and the error
// is the reply.
Result<void> download_update_archive(const HttpClient& client, const std::string& url,
                                     const std::filesystem::path& file,
                                     std::uint64_t cap = kDownloadCap);

// The detached signature served at the archive's address plus ".sig"; none when it cannot be
// had (a missing signature fails verification like a wrong one).
std::optional<std::string> download_signature(const HttpClient& client,
                                              const std::string& archive_url);

}  // namespace vorlik::services
