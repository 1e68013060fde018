/*
 * Validates, repairs, counts and cuts UTF-8 held in plain byte strings. Validation and lossy
 * decoding both step through the input with next_sequence, so they agree on which bytes are
 * malformed. Counting and cutting only tell continuation bytes from the rest, which suits valid
 * text but checks nothing. The prefix functions return views into the caller's buffer, which must
 * outlive them.
 */
#include "core/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace vorlik {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Continuation bytes have the bit pattern 10xxxxxx, that is 0x80 to 0xBF.
bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

struct Sequence {
  std::size_t length;  // bytes taken: the whole character, or the maximal invalid subsequence
  bool valid;
};

// Reads the sequence starting at `at`. An invalid one is as long as the bytes that could still
// have begun a valid character, so a truncated character is one subsequence, not several.
Sequence next_sequence(std::string_view bytes, std::size_t at) {
  // Precondition: `at` is below bytes.size(), since the lead byte is read without a check.
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return {1, true};
  std::size_t width = 0;
  // Bounds for the second byte only; a few leads narrow them below, while later bytes may use the
  // whole continuation range.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    width = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong forms
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4;
    if (lead == 0xF0) low = 0x90;   // overlong forms
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    // 0x80 to 0xC1 and 0xF5 to 0xFF cannot begin a character; taking one byte keeps the callers'
    // loops moving.
    return {1, false};
  }
  for (std::size_t k = 1; k < width; ++k) {
    // k is the number of bytes accepted so far: E2 82 at the end of the text gives length 2. A
    // byte that does not fit is left to start the next sequence.
    if (at + k >= bytes.size()) return {k, false};
    const auto byte = static_cast<unsigned char>(bytes[at + k]);
    const bool fits = k == 1 ? (byte >= low && byte <= high) : is_continuation(byte);
    if (!fits) return {k, false};
  }
  return {width, true};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    // Most text is ASCII: skip it a word at a time.
    std::uint64_t word = 0;
    if (at + 8 <= bytes.size() &&
        (std::memcpy(&word, bytes.data() + at, sizeof word), (word & 0x8080808080808080) == 0)) {
      at += 8;
      continue;
    }
    const Sequence sequence = next_sequence(bytes, at);
    if (!sequence.valid) return false;
    at += sequence.length;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t valid_from = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const Sequence sequence = next_sequence(bytes, at);
    if (!sequence.valid) {
      out.append(bytes.substr(valid_from, at - valid_from));
      out.append(replacement_character);
      // The next valid run starts after the bad bytes, so good text is copied in whole runs.
      valid_from = at + sequence.length;
    }
    at += sequence.length;
  }
  out.append(bytes.substr(valid_from));
  return out;
}

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if (!is_continuation(static_cast<unsigned char>(c))) ++count;
  }
  return count;
}

std::string_view prefix_within_bytes(std::string_view text, std::size_t max_bytes) {
  if (max_bytes >= text.size()) return text;
  // text[end] is the first byte dropped; while it is a continuation byte the cut would split a
  // character, so the cut moves back to that character's lead.
  std::size_t end = max_bytes;
  while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end);
}

std::string_view prefix_within_scalars(std::string_view text, std::size_t max_scalars) {
  std::size_t seen = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (is_continuation(static_cast<unsigned char>(text[at]))) continue;
    // Stops at the lead byte of the first character too many, so the continuation bytes of the
    // last kept one stay in.
    if (seen == max_scalars) return text.substr(0, at);
    ++seen;
  }
  return text;
}

std::string path_to_text(const std::filesystem::path& path) {
  return decode_utf8_lossy(path.native());
}

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

}  // namespace vorlik
