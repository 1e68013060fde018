#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/json_shape_ts.hpp"

namespace vorlik::commands {

// What a command answers, as the front end types it: the record (or list, or null) its handler
// writes from the record's declaration.
struct CommandAnswer {
  std::string_view command;
  std::string (*declare)(TsDeclarations& declarations);
};

template <typename T>
constexpr CommandAnswer answers(std::string_view command) {
  return {command, [](TsDeclarations& declarations) { return declarations.type<T>(); }};
}

// One entry per command of the dispatcher's tables.
std::span<const CommandAnswer> command_answers();

// The commands the front end calls that no table holds yet; each leaves this list when it is
// built.
std::span<const std::string_view> commands_not_built();

}  // namespace vorlik::commands
