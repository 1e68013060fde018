#include "core/json.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <cstring>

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

// The bytes among the eight that are a control character, '"' or '\\', each marked by its high
// bit; bytes from 0x80 up never count. A borrow may mark a byte above a marked one by mistake,
// but the lowest mark is always right.
std::uint64_t escape_marks(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t highs = 0x8080808080808080;
  const auto zero_byte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const std::uint64_t control = (word - ones * 0x20) & ~word & highs;
  return control | zero_byte(word ^ (ones * '"')) | zero_byte(word ^ (ones * '\\'));
}

bool needs_escape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
}

void append_escape(std::string& out, unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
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
    default:
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
  }
}

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
    if (i + 8 <= text.size()) {
      // Most text needs no escape: it is skipped a word at a time, and a word that holds an
      // escape leads straight to its first one.
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, sizeof word);
      if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
      const std::uint64_t marks = escape_marks(word);
      if (marks == 0) {
        i += 8;
        continue;
      }
      i += static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    } else if (!needs_escape(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    out.append(text, run, i - run);
    append_escape(out, static_cast<unsigned char>(text[i]));
    run = ++i;
  }
  out.append(text, run);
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
