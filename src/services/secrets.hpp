#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vorlik::services {

using SecretKey = std::array<std::uint8_t, 32>;

// Fills `out` from the system's secure random source; false when it cannot.
bool random_bytes(std::uint8_t* out, std::size_t size);

// `secret.key` in the folder that holds the database file.
Result<std::filesystem::path> secret_key_path(const std::filesystem::path& db_path);

// The key for a database: from the process-wide cache, else read from the key file, else made
// and written exclusively (0600) on first use. A damaged key file is never replaced.
Result<SecretKey> load_secret_key(const std::filesystem::path& db_path);

// Why an existing key file cannot be used, for a report at start-up; none when it can, or when
// there is none to look at yet (it is made on first use). Nothing is written either way.
std::optional<std::string> unusable_secret_key(const std::filesystem::path& db_path);

// "v1:" nonce ":" tag ":" ciphertext, each part standard base64; AES-256-GCM, fresh nonce.
Result<std::string> encrypt_secret(const std::filesystem::path& db_path,
                                   std::string_view plaintext);

Result<std::string> decrypt_secret(const std::filesystem::path& db_path, std::string_view payload);

}  // namespace vorlik::services
