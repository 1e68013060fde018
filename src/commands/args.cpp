/*
 * Looks up command arguments and words the refusals. Failures here are plain text that names the
 * key, the command and the reason.
 */
#include "commands/args.hpp"

#include <fmt/format.h>

#include "core/json_read.hpp"

namespace vorlik::commands {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

const Json* find_arg(const Call& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  // A member holding JSON null still gives a pointer; just an absent one gives null.
  return it == call.args.end() ? nullptr : &*it;
}

Arg<std::shared_ptr<Channel>> read_channel(const Call& call, std::string_view key) {
  const Json* value = find_arg(call, key);
  if (value == nullptr) {
    return reject_text(invalid_args(key, call.name, missing_field_error(key).reason));
  }
  // Tested after the key, so a missing argument is reported first even without a shell.
  if (!call.open_channel) return reject_text(invalid_args(key, call.name, "no channel support"));
  auto channel = call.open_channel(*value);
  if (!channel) return reject_text(invalid_args(key, call.name, channel.error().message));
  return std::move(*channel);
}

}  // namespace vorlik::commands
