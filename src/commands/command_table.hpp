#pragma once

#include <span>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "commands/ipc_types.hpp"

namespace vorlik::commands {

// The glue of one command: reads the call's arguments, runs the handler, answers.
using Glue = void (*)(Call&, const CommandEnv&);

enum class Answered { task, at_once };

struct CommandSpec {
  std::string_view name;
  Answered answered;
  Glue glue;
};

// One table per command family; the dispatcher looks names up across all of them.
std::span<const CommandSpec> app_commands();

}  // namespace vorlik::commands
