#pragma once

#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vorlik {

// Objects keep their keys sorted: the form for stored, canonical text.
using json = nlohmann::json;
// Objects keep their keys in insertion order: the form for records whose key order is part of
// what the window or a peer sees.
using ordered_json = nlohmann::ordered_json;

// A failure of the JSON reader: its own wording (e.g. "missing field `model`") and where in the
// document it happened ("steps[0].iteration"; empty for the document itself). The two stay apart
// because some answers must carry the bare reason.
struct JsonError {
  std::string reason;
  std::string path;

  friend bool operator==(const JsonError&, const JsonError&) = default;
};

template <typename T>
using JsonResult = Expected<T, JsonError>;

// "reason at path", or the bare reason at the top of the document.
std::string json_error_text(const JsonError& error);

std::ostream& operator<<(std::ostream& out, const JsonError& error);

// 500 "JSON error: …" — the one conversion of a reading or writing failure into an AppError.
AppError json_error_to_app_error(const JsonError& error);

// A failure thrown by the JSON library itself, its "[json.exception.…] " tag dropped.
JsonError json_error_from(const std::exception& error);

// Compact text (no blanks between tokens). Never fails: bytes that are not UTF-8 inside strings
// are written as U+FFFD, and numbers that are not finite as null.
std::string to_json_text(const json& value);
std::string to_json_text(const ordered_json& value);

// Appends `text` as a JSON string, exactly as `to_json_text` writes it, without building a
// value: for bulk text written straight into a larger document.
void append_json_string(std::string& out, std::string_view text);

// The inside of that string, without its quotes, for `text` that is valid UTF-8. Escaping works
// byte by byte on such text, so the escapes of two pieces joined equal the escape of the whole.
void append_json_escaped(std::string& out, std::string_view text);

// The same for `text` not known to be UTF-8, checked as it is escaped: false, with `out` as it
// was, when it is not UTF-8.
bool append_utf8_json_escaped(std::string& out, std::string_view text);

// null for an absent value, so optional fields are written with their key.
template <typename T>
ordered_json json_or_null(const std::optional<T>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Writes `key` only when there is a value: for fields left out of the record when absent.
template <typename T>
void put_if_present(ordered_json& object, std::string_view key, const std::optional<T>& value) {
  if (value) object[std::string(key)] = *value;
}

}  // namespace vorlik
