#include "core/json.hpp"

#include <fmt/format.h>

#include <algorithm>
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

// Whether any of the eight bytes is a control character, '"' or '\\'. Bytes from 0x80 up never
// count, and a byte counted by mistake only sends its word down the byte-by-byte path.
bool word_needs_escape(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t highs = 0x8080808080808080;
  const auto zero_byte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const std::uint64_t control = (word - ones * 0x20) & ~word & highs;
  return (control | zero_byte(word ^ (ones * '"')) | zero_byte(word ^ (ones * '\\'))) != 0;
}

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
    // Most text needs no escape: skip it a word at a time.
    if (i + 8 <= text.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (!word_needs_escape(word)) {
        i += 8;
        continue;
      }
    }
    const std::size_t end = std::min(i + 8, text.size());
    for (; i < end; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out.append(text, run, i - run);
      run = i + 1;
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
