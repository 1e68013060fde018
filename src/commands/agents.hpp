#pragma once

#include <span>

#include "commands/command_table.hpp"

namespace vorlik::commands {

// list_agents, get_agent, create_agent, update_agent, delete_agent.
std::span<const CommandSpec> agent_commands();

}  // namespace vorlik::commands
