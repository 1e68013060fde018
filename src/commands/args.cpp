#include "commands/args.hpp"

#include <fmt/format.h>

namespace vorlik::commands {

namespace {

std::unexpected<Rejection> missing(const Call& call, std::string_view key) {
  return reject_text(invalid_args(key, call.name, fmt::format("missing field `{}`", key)));
}

std::unexpected<Rejection> wrong_type(const Call& call, std::string_view key, const Json& value,
                                      std::string_view expected) {
  return reject_text(invalid_args(
      key, call.name,
      fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected)));
}

// The member when it has the kind, none when it may be left out; the kind test is all that
// differs between the typed readers.
template <typename IsKind>
Arg<const Json*> typed_member(const Call& call, std::string_view key, IsKind is_kind,
                              std::string_view expected, bool required) {
  const Json* value = find_arg(call, key);
  if (value == nullptr) {
    if (required) return missing(call, key);
    return nullptr;
  }
  if (value->is_null() && !required) return nullptr;
  if (!is_kind(*value)) return wrong_type(call, key, *value, expected);
  return value;
}

const auto is_string = [](const Json& v) { return v.is_string(); };
const auto is_bool = [](const Json& v) { return v.is_boolean(); };

std::string_view string_of(const Json& value) {
  return value.get_ref<const std::string&>();
}

}  // namespace

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

const Json* find_arg(const Call& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  return it == call.args.end() ? nullptr : &*it;
}

Arg<std::string_view> read_string(const Call& call, std::string_view key) {
  return string_of(*TRY(typed_member(call, key, is_string, "a string", true)));
}

Arg<bool> read_bool(const Call& call, std::string_view key) {
  return TRY(typed_member(call, key, is_bool, "a boolean", true))->get<bool>();
}

Arg<const Json*> read_object(const Call& call, std::string_view key) {
  const auto is_object = [](const Json& v) { return v.is_object(); };
  return typed_member(call, key, is_object, "a map", true);
}

Arg<std::optional<std::string_view>> read_optional_string(const Call& call, std::string_view key) {
  const Json* value = TRY(typed_member(call, key, is_string, "a string", false));
  if (value == nullptr) return std::nullopt;
  return string_of(*value);
}

Arg<std::optional<bool>> read_optional_bool(const Call& call, std::string_view key) {
  const Json* value = TRY(typed_member(call, key, is_bool, "a boolean", false));
  if (value == nullptr) return std::nullopt;
  return value->get<bool>();
}

Arg<std::shared_ptr<Channel>> read_channel(const Call& call, std::string_view key) {
  const Json* value = find_arg(call, key);
  if (value == nullptr) return missing(call, key);
  if (!call.open_channel) return reject_text(invalid_args(key, call.name, "no channel support"));
  auto channel = call.open_channel(*value);
  if (!channel) return reject_text(invalid_args(key, call.name, channel.error().message));
  return std::move(*channel);
}

}  // namespace vorlik::commands
