#pragma once

#include <span>

#include "commands/command_table.hpp"
#include "core/json.hpp"
#include "services/template_rules.hpp"

namespace vorlik::commands {

// list_agents, get_agent, create_agent, update_agent, delete_agent.
std::span<const CommandSpec> agent_commands();

// The `input` of create_agent and update_agent; keys it does not know are ignored.
JsonResult<services::AgentInput> read_agent_input(const Json& value);

}  // namespace vorlik::commands
