#include "commands/args.hpp"

#include <fmt/format.h>

#include "core/json_read.hpp"

namespace vorlik::commands {

namespace {

const Json* find_arg(const Call& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  return it == call.args.end() ? nullptr : &*it;
}

std::string missing(const Call& call, std::string_view key) {
  return invalid_args(key, call.name, fmt::format("missing field `{}`", key));
}

std::string wrong_type(const Call& call, std::string_view key, const Json& value,
                       std::string_view expected) {
  return invalid_args(
      key, call.name,
      fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected));
}

// One template for the typed readers: the kind test and the extraction differ only.
template <typename T, typename IsKind>
Arg<std::optional<T>> read_typed(const Call& call, std::string_view key, IsKind is_kind,
                                 std::string_view expected, bool required) {
  const Json* value = find_arg(call, key);
  if (value == nullptr) {
    if (required) return std::unexpected(missing(call, key));
    return std::optional<T>{};
  }
  if (value->is_null() && !required) return std::optional<T>{};
  if (!is_kind(*value)) return std::unexpected(wrong_type(call, key, *value, expected));
  return std::optional<T>(value->get<T>());
}

template <typename T>
Arg<T> required_value(Arg<std::optional<T>> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(**read);
}

const auto is_string = [](const Json& v) { return v.is_string(); };
const auto is_bool = [](const Json& v) { return v.is_boolean(); };

}  // namespace

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

Arg<std::string> read_string(const Call& call, std::string_view key) {
  return required_value(read_typed<std::string>(call, key, is_string, "a string", true));
}

Arg<bool> read_bool(const Call& call, std::string_view key) {
  return required_value(read_typed<bool>(call, key, is_bool, "a boolean", true));
}

Arg<Json> read_object(const Call& call, std::string_view key) {
  const auto is_object = [](const Json& v) { return v.is_object(); };
  return required_value(read_typed<Json>(call, key, is_object, "a map", true));
}

Arg<std::optional<std::string>> read_optional_string(const Call& call, std::string_view key) {
  return read_typed<std::string>(call, key, is_string, "a string", false);
}

Arg<std::optional<bool>> read_optional_bool(const Call& call, std::string_view key) {
  return read_typed<bool>(call, key, is_bool, "a boolean", false);
}

Arg<std::shared_ptr<Channel>> read_channel(const Call& call, std::string_view key) {
  const Json* value = find_arg(call, key);
  if (value == nullptr) return std::unexpected(missing(call, key));
  if (!call.open_channel)
    return std::unexpected(invalid_args(key, call.name, "no channel support"));
  auto channel = call.open_channel(*value);
  if (!channel) return std::unexpected(invalid_args(key, call.name, channel.error().message));
  return std::move(*channel);
}

}  // namespace vorlik::commands
