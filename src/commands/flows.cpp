/*
 * Answers the flow commands straight from the flow repository. Each handler receives decoded
 * arguments, runs one repository call on env.state->db and turns the result into JSON, while TRY
 * hands a failure back to the caller early. Create and update first pass their input through
 * validate_flow_input, so a refused input never reaches a write. An id without a row becomes a
 * 404.
 */
#include "commands/flows.hpp"

#include <array>

#include "commands/flows_contract.hpp"
#include "core/json_shape.hpp"
#include "db/repos/flows.hpp"

namespace vorlik::commands {

namespace {

Reply handle_list_flows(NoArgs, const Call&, const CommandEnv& env) {
  return to_json_value(TRY(db::list_flow_rows(*env.state->db)));
}

Reply handle_get_flow(ById args, const Call&, const CommandEnv& env) {
  const auto flow = TRY(db::get_flow_row(*env.state->db, args.id));
  if (!flow) return fail(404, "Flow not found");
  return to_json_value(*flow);
}

Reply handle_create_flow(CreateFlowArgs args, const Call&, const CommandEnv& env) {
  const auto flow = TRY(services::validate_flow_input(args.input));
  return to_json_value(TRY(db::insert_flow_row(*env.state->db, flow, std::nullopt, false)));
}

Reply handle_update_flow(UpdateFlowArgs args, const Call&, const CommandEnv& env) {
  // Validation comes before the row is looked up, so bad input for an unknown id is answered with
  // the validation error and not the 404.
  const auto flow = TRY(services::validate_flow_input(args.input));
  const auto updated = TRY(db::update_flow_row(*env.state->db, args.id, flow));
  if (!updated) return fail(404, "Flow not found");
  return to_json_value(*updated);
}

Reply handle_delete_flow(ById args, const Call&, const CommandEnv& env) {
  if (!TRY(db::delete_flow_row(*env.state->db, args.id))) return fail(404, "Flow not found");
  // Success answers JSON null, as the nullptr_t in the contract declares.
  return nullptr;
}

constexpr std::array kFlowCommands{
    command<handle_list_flows>(contract::list_flows),
    command<handle_get_flow>(contract::get_flow),
    command<handle_create_flow>(contract::create_flow),
    command<handle_update_flow>(contract::update_flow),
    command<handle_delete_flow>(contract::delete_flow),
};

}  // namespace

std::span<const CommandSpec> flow_commands() {
  return kFlowCommands;
}

}  // namespace vorlik::commands
