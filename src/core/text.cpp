/*
 * Walks UTF-8 text one code point at a time with ICU to trim, collapse, change case and quote it.
 * The walks share one convention: ICU's macros give a negative value for an ill-formed sequence,
 * which counts as neither white space nor escapable, so such bytes are kept as they are. Trimming
 * returns views into the caller's text, which must outlive them; the other public functions return
 * new strings.
 */
#include "core/text.hpp"

#include <fmt/format.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace vorlik {

namespace {

// The root locale: case mapping must not change with the user's language (Turkish dotless i).
constexpr const char* root_locale = "";

// ASCII is answered here: trims run on every line of a model's stream, where ICU's property
// lookup took a tenth of the reading. Unicode's White_Space in ASCII is exactly tab to carriage
// return and the space.
bool is_white_space(UChar32 c) {
  if (c >= 0 && c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return c >= 0 && u_isUWhiteSpace(c);
}

std::size_t white_space_prefix(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  while (at < length) {
    // Decoding moves a copy, so the character that ends the run is not counted in the prefix.
    std::int32_t next = at;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (!is_white_space(c)) break;
    at = next;
  }
  return static_cast<std::size_t>(at);
}

// The same walk from the end, where U8_PREV steps back over a whole character. For an x followed
// by a no-break space (bytes 78 C2 A0) it goes from 3 to 1, then stops at the x and returns 1.
std::size_t white_space_suffix_start(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto at = static_cast<std::int32_t>(text.size());
  while (at > 0) {
    std::int32_t previous = at;
    UChar32 c;
    U8_PREV(bytes, 0, previous, c);
    if (!is_white_space(c)) break;
    at = previous;
  }
  return static_cast<std::size_t>(at);
}

enum class Case { lower, upper };

std::string map_case(std::string_view text, Case target) {
  std::string out;
  // Only a first guess: the sink appends, and the result can be longer, as when the two bytes of İ
  // lower to three.
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  const icu::StringPiece source(text.data(), static_cast<std::int32_t>(text.size()));
  if (target == Case::lower) {
    icu::CaseMap::utf8ToLower(root_locale, 0, source, sink, nullptr, status);
  } else {
    icu::CaseMap::utf8ToUpper(root_locale, 0, source, sink, nullptr, status);
  }
  // Only an out-of-memory condition fails here; the text unchanged is then the best answer.
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

// Which characters are unassigned depends on the Unicode data of the ICU library in use, so the
// quoting of newer characters can change with it.
bool needs_unicode_escape(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string_view trim_start(std::string_view text) {
  return text.substr(white_space_prefix(text));
}

std::string_view trim_end(std::string_view text) {
  return text.substr(0, white_space_suffix_start(text));
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

std::string to_lower(std::string_view text) {
  return map_case(text, Case::lower);
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  bool gap = false;
  while (at < length) {
    const std::int32_t start = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (is_white_space(c)) {
      // The gap is only noted here and written before the next other character, so trailing white
      // space leaves nothing. While `out` is empty no gap is noted, which drops leading white
      // space.
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
  }
  return out;
}

std::string to_upper(std::string_view text) {
  return map_case(text, Case::upper);
}

std::string debug_quote(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::string out = "\"";
  for (std::int32_t at = 0; at < length;) {
    const std::int32_t start = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c >= 0 && needs_unicode_escape(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          out.append(
              text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace vorlik
