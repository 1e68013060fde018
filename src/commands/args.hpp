#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/ipc_types.hpp"

namespace vorlik::commands {

// Reading fails with the plain rejection text the front end receives as is.
template <typename T>
using Arg = std::expected<T, std::string>;

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// Required arguments: a missing key or null is refused.
Arg<std::string> read_string(const Call& call, std::string_view key);
Arg<bool> read_bool(const Call& call, std::string_view key);
Arg<Json> read_object(const Call& call, std::string_view key);

// Optional arguments: a missing key and null both read as none.
Arg<std::optional<std::string>> read_optional_string(const Call& call, std::string_view key);
Arg<std::optional<bool>> read_optional_bool(const Call& call, std::string_view key);

// The stream that the `key` argument names; it is opened through the call's shell.
Arg<std::shared_ptr<Channel>> read_channel(const Call& call, std::string_view key);

}  // namespace vorlik::commands
