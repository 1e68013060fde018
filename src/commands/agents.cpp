#include "commands/agents.hpp"

#include <array>

#include "commands/args.hpp"
#include "core/json_read.hpp"
#include "db/repos/agents.hpp"

namespace vorlik::commands {

namespace {

Reply handle_list_agents(const Call&, const CommandEnv& env) {
  return to_json_value(TRY(db::list_agent_rows(*env.state->db)));
}

Reply handle_get_agent(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  const auto agent = TRY(db::get_agent_row(*env.state->db, id));
  if (!agent) return fail(404, "Agent not found");
  return to_json_value(*agent);
}

Reply handle_create_agent(const Call& call, const CommandEnv& env) {
  const auto input = TRY(read_record_arg(call, "input", read_agent_input));
  const auto agent = TRY(services::validate_agent_input(input));
  return to_json_value(TRY(db::insert_agent_row(*env.state->db, agent, std::nullopt, false)));
}

Reply handle_update_agent(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  const auto input = TRY(read_record_arg(call, "input", read_agent_input));
  const auto agent = TRY(services::validate_agent_input(input));
  const auto updated = TRY(db::update_agent_row(*env.state->db, id, agent));
  if (!updated) return fail(404, "Agent not found");
  return to_json_value(*updated);
}

Reply handle_delete_agent(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  const auto agent = TRY(db::get_agent_row(*env.state->db, id));
  if (!agent) return fail(404, "Agent not found");
  if (agent->is_builtin) return fail(400, "Built-in agents cannot be deleted");
  if (!TRY(db::delete_user_agent_row(*env.state->db, id))) return fail(404, "Agent not found");
  return nullptr;
}

constexpr std::array kAgentCommands{
    CommandSpec{"list_agents", Answered::task, handle_list_agents},
    CommandSpec{"get_agent", Answered::task, handle_get_agent},
    CommandSpec{"create_agent", Answered::task, handle_create_agent},
    CommandSpec{"update_agent", Answered::task, handle_update_agent},
    CommandSpec{"delete_agent", Answered::task, handle_delete_agent},
};

}  // namespace

JsonResult<services::AgentInput> read_agent_input(const Json& value) {
  auto record = TRY(JsonRecordReader<Json>::open(value, "struct AgentInput", 8));
  services::AgentInput input;
  input.name = TRY(record.required("name", read_json_string));
  input.provider = TRY(record.required("provider", read_json_string));
  input.model = TRY(record.required("model", read_json_string));
  input.effort = TRY(record.optional("effort", read_json_string));
  input.role = TRY(record.or_default("role", read_json_string, std::string()));
  input.system_prompt = TRY(record.or_default("systemPrompt", read_json_string, std::string()));
  input.max_iterations = TRY(record.or_default("maxIterations", read_json_i64, std::int64_t{12}));
  input.temperature = TRY(record.optional("temperature", read_json_f64));
  TRY(record.finish());
  return input;
}

std::span<const CommandSpec> agent_commands() {
  return kAgentCommands;
}

}  // namespace vorlik::commands
