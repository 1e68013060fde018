/*
 * Percent-encodes text for URL queries and forms, and decodes it again. Both encoders run the same
 * byte loop and differ in which characters they keep and how they write a space. Decoding is
 * lenient: a percent sign without two hex digits after it stays as text.
 */
#include "core/url_text.hpp"

#include "core/utf8.hpp"

namespace vorlik {

namespace {

// Printable ASCII that is escaped all the same. The percent sign is among it, so text already
// encoded is encoded again: %20 becomes %2520.
constexpr std::string_view kEncoded = " \"#%&+/:<=>?`";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <typename Kept>
std::string percent_encode(std::string_view text, bool space_as_plus, Kept kept) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Unsigned, since a negative char would give a negative index into the digits; 0xC3 becomes
    // %C3.
    const auto byte = static_cast<unsigned char>(c);
    if (space_as_plus && c == ' ') {
      out += '+';
    } else if (kept(c)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::string percent_encode_query_part(std::string_view text) {
  return percent_encode(text, false, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F && kEncoded.find(c) == std::string_view::npos;
  });
}

std::string form_encode_part(std::string_view text) {
  return percent_encode(text, true, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
  });
}

std::string percent_decode_lossy(std::string_view text, bool plus_is_space) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      // An escaped plus is handled here and stays a plus: with `plus_is_space`, a%2Bb+c becomes
      // "a+b c".
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += plus_is_space && c == '+' ? ' ' : c;
    }
  }
  // UTF-8 is decoded only once the bytes are complete, since one character may span several
  // escapes, as in %C3%A9.
  return decode_utf8_lossy(bytes);
}

std::vector<std::pair<std::string, std::string>> form_decode_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Splitting comes before decoding, so an escaped & or = stays inside its part. a=1&&b&c=x=y
  // gives (a, 1), (b, empty) and (c, x=y).
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t equals = piece.find('=');
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    pairs.emplace_back(percent_decode_lossy(piece.substr(0, equals), true),
                       percent_decode_lossy(value, true));
  }
  return pairs;
}

}  // namespace vorlik
