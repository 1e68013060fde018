#include "commands/flows.hpp"

#include <array>

#include "db/repos/flows.hpp"

namespace vorlik::commands {

namespace {

Reply handle_list_flows(const Call&, const CommandEnv& env) {
  return to_json_value(TRY(db::list_flow_rows(*env.state->db)));
}

constexpr std::array kFlowCommands{
    CommandSpec{"list_flows", Answered::task, handle_list_flows},
};

}  // namespace

std::span<const CommandSpec> flow_commands() {
  return kFlowCommands;
}

}  // namespace vorlik::commands
