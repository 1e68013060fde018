/*
 * Reads the text of a call as strict JSON and turns a failure into a 400 that names the top-level
 * argument at fault, or the command alone when no argument can be named.
 */
#include "commands/call_args.hpp"

#include <fmt/format.h>

#include "core/json_read.hpp"

namespace vorlik::commands {

namespace {

constexpr std::string_view kDuplicate = "duplicate field `";

// The top-level member a reading failure lies in; empty when it lies at the top itself.
std::string_view failing_member(const JsonError& error) {
  std::string_view path = error.path;
  // A repeat at the top has no path, so the name is cut out of the reason: "duplicate field
  // `theme`" gives theme.
  if (path.empty() && error.reason.starts_with(kDuplicate) && error.reason.ends_with('`')) {
    path = error.reason;
    path.remove_prefix(kDuplicate.size());
    path.remove_suffix(1);
    return path;
  }
  // A path such as theme[0].x gives theme, and one that starts with a bracket gives an empty name.
  return path.substr(0, path.find_first_of(".["));
}

}  // namespace

Result<Json> parse_call_args(std::string_view text, std::string_view command) {
  auto parsed = parse_json_strict<Json>(text);
  if (parsed) return std::move(*parsed);
  const JsonError& error = parsed.error();
  const std::string_view member = failing_member(error);
  if (member.empty()) {
    return fail(400,
                fmt::format("Malformed arguments for command `{}`: {}", command, error.reason));
  }
  return fail(400, invalid_args(member, command, error.reason));
}

}  // namespace vorlik::commands
