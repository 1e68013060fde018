/*
 * Turns arbitrary bytes into valid UTF-8 and trims Unicode white space from both ends of a text.
 * lossy_utf8 steps through the input with valid_length, which checks each sequence in full. The
 * trimming helpers read lengths and code points without validating them, so trim_white_space
 * expects valid UTF-8, such as lossy_utf8 returns.
 */
#include "core/process_text.hpp"

#include <cstddef>
#include <cstdint>

namespace vorlik {
namespace {

// U+FFFD in UTF-8.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool in(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// Length of the valid sequence starting at `i`, or 0 with `invalid` set to the bytes that form
// one maximal invalid subsequence.
std::size_t valid_length(std::string_view bytes, std::size_t i, std::size_t& invalid) {
  auto byte = static_cast<unsigned char>(bytes[i]);
  if (byte < 0x80) return 1;
  std::size_t need;
  // Bounds for the second byte, narrowed for four leads: E0 and F0 to exclude overlong forms, ED
  // to exclude surrogates, F4 to stay within U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (in(byte, 0xC2, 0xDF)) {
    need = 1;
  } else if (in(byte, 0xE0, 0xEF)) {
    need = 2;
    if (byte == 0xE0) low = 0xA0;
    if (byte == 0xED) high = 0x9F;
  } else if (in(byte, 0xF0, 0xF4)) {
    need = 3;
    if (byte == 0xF0) low = 0x90;
    if (byte == 0xF4) high = 0x8F;
  } else {
    // A stray continuation byte, or a lead that never occurs in UTF-8 (C0, C1, F5 and up).
    invalid = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= bytes.size()) {
      invalid = k;
      return 0;
    }
    auto next = static_cast<unsigned char>(bytes[i + k]);
    bool fits = k == 1 ? in(next, low, high) : in(next, 0x80, 0xBF);
    if (!fits) {
      // Counts the lead and the continuations that fitted, not the byte that failed, which is
      // looked at again as a new start. E2 82 41 gives 2, so one replacement is written and the
      // "A" survives.
      invalid = k;
      return 0;
    }
  }
  return need + 1;
}

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::uint32_t decode_at(std::string_view text, std::size_t i, std::size_t length) {
  auto byte = static_cast<unsigned char>(text[i]);
  if (length == 1) return byte;
  // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 80 A8
  // goes 0x2, 0x80, 0x2028.
  std::uint32_t c = byte & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k)
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return c;
}

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  // A first estimate: one invalid byte grows to three.
  text.reserve(bytes.size());
  std::size_t valid_from = 0;
  std::size_t i = 0;
  // Valid runs are copied whole; only invalid sequences are handled one by one.
  while (i < bytes.size()) {
    std::size_t invalid = 0;
    std::size_t length = valid_length(bytes, i, invalid);
    if (length > 0) {
      i += length;
      continue;
    }
    text.append(bytes.substr(valid_from, i - valid_from));
    text.append(replacement);
    i += invalid;
    valid_from = i;
  }
  text.append(bytes.substr(valid_from));
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t length = sequence_length(static_cast<unsigned char>(text.front()));
    // The length test comes first, so a sequence cut off at the end is not decoded past the view.
    if (length > text.size() || !is_white_space(decode_at(text, 0, length))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // Steps back over continuation bytes to the lead of the last character, so a multi-byte space
    // is removed whole.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(decode_at(text, start, text.size() - start))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace vorlik
