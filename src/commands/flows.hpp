#pragma once

#include <span>

#include "commands/command_table.hpp"

namespace vorlik::commands {

// list_flows.
std::span<const CommandSpec> flow_commands();

}  // namespace vorlik::commands
