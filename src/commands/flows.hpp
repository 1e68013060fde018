#pragma once

#include <span>

#include "commands/command_table.hpp"
#include "core/json.hpp"
#include "services/template_rules.hpp"

namespace vorlik::commands {

// list_flows, get_flow, create_flow, update_flow, delete_flow.
std::span<const CommandSpec> flow_commands();

// The `input` of create_flow and update_flow. Keys it does not know are ignored; a key given the
// wrong type (null included, unless the key may be null) refuses the whole input.
JsonResult<services::FlowInput> read_flow_input(const Json& value);

}  // namespace vorlik::commands
