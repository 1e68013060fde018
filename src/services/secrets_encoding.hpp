#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlik::services {

using Bytes = std::vector<std::uint8_t>;

// Lower-case hexadecimal, two characters per byte.
std::string hex_encode(const std::uint8_t* data, std::size_t size);

// Two characters per byte, either case; none for an odd length or a non-hex character.
std::optional<Bytes> hex_decode(std::string_view text);

// Standard alphabet (+ and /), padded with '='.
std::string base64_encode(const std::uint8_t* data, std::size_t size);

// Standard alphabet with the padding required: none for anything else (no white space either).
std::optional<Bytes> base64_decode(std::string_view text);

// URL-safe alphabet (- and _) without padding, as JSON Web Tokens and PKCE proofs carry it.
std::string base64url_encode_unpadded(const std::uint8_t* data, std::size_t size);

// URL-safe alphabet (- and _) without padding, as JSON Web Tokens carry it; '=' is refused.
std::optional<Bytes> base64url_decode_unpadded(std::string_view text);

std::array<std::uint8_t, 32> sha256_digest(std::string_view bytes);

}  // namespace vorlik::services
