/*
 * Words JSON failures for people and for `AppError`, and writes values as compact text.
 * `append_json_string` falls back on the same dump as `to_json_text` for invalid UTF-8, so both
 * give the same bytes.
 */
#include "core/json.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace vorlik {

namespace {

// The library prefixes every message with a tag such as "[json.exception.parse_error.101] ".
std::string_view without_library_tag(std::string_view message) {
  if (message.starts_with("[json.exception.")) {
    // A message whose tag never closes is kept whole rather than cut at a guess.
    const auto end = message.find("] ");
    if (end != std::string_view::npos) return message.substr(end + 2);
  }
  return message;
}

template <typename Json>
std::string compact_text(const Json& value) {
  // The library's default handler throws on invalid UTF-8; `replace` avoids that. An indent of -1
  // keeps everything on one line.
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
  // The path stays empty, so `json_error_text` later gives the reason without "at".
  return JsonError{std::string(without_library_tag(error.what())), ""};
}

std::string to_json_text(const json& value) {
  return compact_text(value);
}

std::string to_json_text(const ordered_json& value) {
  return compact_text(value);
}

void append_json_string(std::string& out, std::string_view text) {
  // Invalid UTF-8 is rare here; the library's own replacement keeps both forms identical.
  if (!is_valid_utf8(text)) {
    out += compact_text(json(text));
    return;
  }
  out += '"';
  // Needs the UTF-8 check above and writes no quotes of its own.
  append_json_escaped(out, text);
  out += '"';
}

}  // namespace vorlik
