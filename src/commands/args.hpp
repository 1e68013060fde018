#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "commands/handler.hpp"
#include "commands/ipc_types.hpp"

namespace vorlik::commands {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// The member itself, or null when it is absent (or the arguments are not an object). It borrows
// from the call, so a temporary call is refused.
const Json* find_arg(const Call& call, std::string_view key);
const Json* find_arg(const Call&& call, std::string_view key) = delete;

// The stream that the `key` argument names; it is opened through the call's shell.
Arg<std::shared_ptr<Channel>> read_channel(const Call& call, std::string_view key);

}  // namespace vorlik::commands
