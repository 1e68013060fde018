#include "core/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/utf8.hpp"

namespace vorlik {

namespace {

// The library prefixes every message with a tag such as "[json.exception.parse_error.101] ".
std::string_view without_library_tag(std::string_view message) {
  if (message.starts_with("[json.exception.")) {
    const auto end = message.find("] ");
    if (end != std::string_view::npos) return message.substr(end + 2);
  }
  return message;
}

template <typename Json>
std::string compact_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string json_error_text(const JsonError& error) {
  if (error.path.empty()) return error.reason;
  return fmt::format("{} at {}", error.reason, error.path);
}

std::ostream& operator<<(std::ostream& out, const JsonError& error) {
  return out << json_error_text(error);
}

AppError json_error_to_app_error(const JsonError& error) {
  return AppError{500, "JSON error: " + json_error_text(error)};
}

JsonError json_error_from(const std::exception& error) {
  return JsonError{std::string(without_library_tag(error.what())), ""};
}

std::string to_json_text(const json& value) {
  return compact_text(value);
}

std::string to_json_text(const ordered_json& value) {
  return compact_text(value);
}

namespace {

// What a byte becomes inside a JSON string: itself, a short escape, or `\u00XX` in lower case,
// as the library writes them. An entry is eight bytes, so it is copied in one move.
struct EscapedByte {
  std::array<char, 7> text;
  std::uint8_t size;
};
static_assert(sizeof(EscapedByte) == 8);

constexpr std::array<EscapedByte, 256> kEscapedBytes = [] {
  std::array<EscapedByte, 256> table{};
  constexpr std::string_view hex = "0123456789abcdef";
  for (std::size_t c = 0; c < table.size(); ++c) {
    auto& entry = table[c];
    const auto put = [&entry](std::string_view text) {
      std::ranges::copy(text, entry.text.begin());
      entry.size = static_cast<std::uint8_t>(text.size());
    };
    switch (c) {
      case '"':
        put("\\\"");
        break;
      case '\\':
        put("\\\\");
        break;
      case '\b':
        put("\\b");
        break;
      case '\f':
        put("\\f");
        break;
      case '\n':
        put("\\n");
        break;
      case '\r':
        put("\\r");
        break;
      case '\t':
        put("\\t");
        break;
      default:
        if (c < 0x20) {
          put(std::string_view("\\u00", 4));
          entry.text[4] = hex[c >> 4];
          entry.text[5] = hex[c & 0xF];
          entry.size = 6;
        } else {
          entry.text[0] = static_cast<char>(c);
          entry.size = 1;
        }
    }
  }
  return table;
}();

// The most one byte of input grows to, and what a write may pass the end of the text it
// writes: whole table entries and whole blocks are stored at once.
constexpr std::size_t kMostPerByte = 6;
constexpr std::size_t kOverrun = 32;

char* put_escaped(char* to, char byte) {
  const auto& entry = kEscapedBytes[static_cast<unsigned char>(byte)];
  std::memcpy(to, &entry, sizeof entry);
  return to + entry.size;
}

#ifdef __SSE2__
constexpr std::size_t kBlock = 16;

__m128i load_block(const char* from) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

void store_block(char* to, __m128i block) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block);
}

// One bit for each of the sixteen bytes that needs an escape: a control character, '"' or '\\'.
// Bytes from 0x80 up never do.
unsigned escape_mask(__m128i block) {
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block);
  const __m128i quote = _mm_cmpeq_epi8(block, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}

// Escapes a block at a time from `from` while it is before `stop`, reading up to two blocks
// past each position; answers the end of what it wrote, which may run a block past `stop`.
// Each block is stored whole first, so a clean one is done in one move; in one with escapes,
// each escape is followed by the next sixteen bytes of input, which puts the clean run up to
// the next escape in place.
char* escape_blocks(char* to, const char*& from, const char* stop) {
  for (; from < stop; from += kBlock) {
    const __m128i block = load_block(from);
    store_block(to, block);
    unsigned mask = escape_mask(block);
    unsigned done = 0;
    for (; mask != 0; mask &= mask - 1) {
      const auto at = static_cast<unsigned>(std::countr_zero(mask));
      to = put_escaped(to + (at - done), from[at]);
      done = at + 1;
      store_block(to, load_block(from + done));
    }
    to += kBlock - done;
  }
  return to;
}
#endif

// Writes the escaped `text` at `to`, which has room for `kMostPerByte` bytes per input byte
// plus `kOverrun`; answers the end of what it wrote.
char* escape_into(char* to, std::string_view text) {
  const char* from = text.data();
  const char* const end = from + text.size();
#ifdef __SSE2__
  if (text.size() >= 2 * kBlock) to = escape_blocks(to, from, end - (2 * kBlock - 1));
  const auto left = end - from;
  if (left == 0) return to;
  // The last bytes are read from a copy padded with bytes that need no escape; what is written
  // for the padding is taken back.
  std::array<char, 4 * kBlock> last;
  last.fill(' ');
  std::memcpy(last.data(), from, static_cast<std::size_t>(left));
  const char* padded = last.data();
  to = escape_blocks(to, padded, last.data() + left);
  return to - (padded - (last.data() + left));
#else
  while (from != end) to = put_escaped(to, *from++);
  return to;
#endif
}

// Text is escaped in pieces of this size, so the room set aside for the worst case stays small
// however long the text.
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    const auto piece = text.substr(at, kPiece);
    const std::size_t start = out.size();
    out.resize_and_overwrite(
        start + piece.size() * kMostPerByte + kOverrun, [&](char* buffer, std::size_t) {
          return static_cast<std::size_t>(escape_into(buffer + start, piece) - buffer);
        });
  }
}

void append_json_string(std::string& out, std::string_view text) {
  // Invalid UTF-8 is rare here; the library's own replacement keeps both forms identical.
  if (!is_valid_utf8(text)) {
    out += compact_text(json(text));
    return;
  }
  out += '"';
  append_json_escaped(out, text);
  out += '"';
}

}  // namespace vorlik
