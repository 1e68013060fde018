#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/handler.hpp"
#include "commands/ipc_types.hpp"
#include "core/json_read.hpp"

namespace vorlik::commands {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// Readers borrow from the call's arguments, so what they give back lives as long as the call;
// the readers that return a borrowed view refuse a temporary call, whose views would dangle.
// A failure is the plain argument error the front end receives as is.

// The member itself, or null when it is absent.
const Json* find_arg(const Call& call, std::string_view key);

// Required arguments: a missing key or null is refused.
Arg<std::string_view> read_string(const Call& call, std::string_view key);
Arg<bool> read_bool(const Call& call, std::string_view key);
// Never null.
Arg<const Json*> read_object(const Call& call, std::string_view key);

// Optional arguments: a missing key and null both read as none.
Arg<std::optional<std::string_view>> read_optional_string(const Call& call, std::string_view key);
Arg<std::optional<bool>> read_optional_bool(const Call& call, std::string_view key);

const Json* find_arg(const Call&& call, std::string_view key) = delete;
Arg<std::string_view> read_string(const Call&& call, std::string_view key) = delete;
Arg<const Json*> read_object(const Call&& call, std::string_view key) = delete;
Arg<std::optional<std::string_view>> read_optional_string(const Call&& call,
                                                          std::string_view key) = delete;

// The stream that the `key` argument names; it is opened through the call's shell.
Arg<std::shared_ptr<Channel>> read_channel(const Call& call, std::string_view key);

// What a JSON reader made of the `key` argument, its failure worded as that argument's error.
template <typename T>
Arg<T> decoded_arg(const Call& call, std::string_view key, JsonResult<T> read) {
  if (!read) return reject_text(invalid_args(key, call.name, read.error().reason));
  return std::move(*read);
}

// The required `key` argument read by `read` (a reader of a JSON value).
template <typename Read>
auto read_arg(const Call& call, std::string_view key, const Read& read)
    -> Arg<JsonReadValue<Read, Json>> {
  const Json* value = find_arg(call, key);
  if (value == nullptr) {
    return reject_text(invalid_args(key, call.name, missing_field_error(key).reason));
  }
  return decoded_arg(call, key, read(*value));
}

template <typename Read>
void read_arg(const Call&& call, std::string_view key, const Read& read) = delete;

// The `key` argument as a map, read into a record by `read`.
template <typename Read>
auto read_record_arg(const Call& call, std::string_view key, const Read& read)
    -> Arg<JsonReadValue<Read, Json>> {
  const Json& value = *TRY(read_object(call, key));
  return decoded_arg(call, key, read(value));
}

template <typename Read>
void read_record_arg(const Call&& call, std::string_view key, const Read& read) = delete;

}  // namespace vorlik::commands
