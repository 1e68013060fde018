#pragma once

#include <span>

#include "commands/command_table.hpp"

namespace vorlik::commands {

// list_flows, get_flow, create_flow, update_flow, delete_flow.
std::span<const CommandSpec> flow_commands();

}  // namespace vorlik::commands
