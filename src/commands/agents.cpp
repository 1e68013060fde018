/*
 * Serves the agent commands from the database. Each handler receives arguments already read into a
 * struct, runs its checks, calls the repository and turns the row into JSON. TRY hands a failure
 * back at once, and the table at the end ties each handler to its declaration.
 */
#include "commands/agents.hpp"

#include <array>

#include "commands/agents_contract.hpp"
#include "core/json_shape.hpp"
#include "db/repos/agents.hpp"

namespace vorlik::commands {

namespace {

Reply handle_list_agents(NoArgs, const Call&, const CommandEnv& env) {
  return to_json_value(TRY(db::list_agent_rows(*env.state->db)));
}

Reply handle_get_agent(ById args, const Call&, const CommandEnv& env) {
  const auto agent = TRY(db::get_agent_row(*env.state->db, args.id));
  if (!agent) return fail(404, "Agent not found");
  return to_json_value(*agent);
}

Reply handle_create_agent(CreateAgentArgs args, const Call&, const CommandEnv& env) {
  const auto agent = TRY(services::validate_agent_input(args.input));
  // No id is passed, so a new one is generated, and false marks the row as not built in.
  return to_json_value(TRY(db::insert_agent_row(*env.state->db, agent, std::nullopt, false)));
}

Reply handle_update_agent(UpdateAgentArgs args, const Call&, const CommandEnv& env) {
  const auto agent = TRY(services::validate_agent_input(args.input));
  const auto updated = TRY(db::update_agent_row(*env.state->db, args.id, agent));
  // An empty result means that no row has this id.
  if (!updated) return fail(404, "Agent not found");
  return to_json_value(*updated);
}

Reply handle_delete_agent(ById args, const Call&, const CommandEnv& env) {
  const auto agent = TRY(db::get_agent_row(*env.state->db, args.id));
  if (!agent) return fail(404, "Agent not found");
  // Checked after the lookup, so an unknown id gets 404 and a built-in one gets 400.
  if (agent->is_builtin) return fail(400, "Built-in agents cannot be deleted");
  // The row can vanish between the lookup and this delete, which then also answers 404.
  if (!TRY(db::delete_user_agent_row(*env.state->db, args.id))) return fail(404, "Agent not found");
  return nullptr;
}

constexpr std::array kAgentCommands{
    command<handle_list_agents>(contract::list_agents),
    command<handle_get_agent>(contract::get_agent),
    command<handle_create_agent>(contract::create_agent),
    command<handle_update_agent>(contract::update_agent),
    command<handle_delete_agent>(contract::delete_agent),
};

}  // namespace

std::span<const CommandSpec> agent_commands() {
  return kAgentCommands;
}

}  // namespace vorlik::commands
