#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorlik::services {

// A release archive's detached signature: the signer's raw Ed25519 public key (32 bytes)
// followed by the signature of the archive's bytes (64 bytes), served at the archive's address
// with ".sig" appended. Made with `openssl pkeyutl -sign -rawin`.
inline constexpr std::size_t kSignatureFileSize = 96;

enum class SignatureVerdict { valid, rejected, other_key };

// `other_key` when the signature names a key other than `public_key`; `rejected` when it does not
// read or does not verify over the archive's bytes, or the archive cannot be read.
SignatureVerdict check_archive_signature(const std::filesystem::path& archive,
                                         std::string_view signature, std::string_view public_key);

}  // namespace vorlik::services
