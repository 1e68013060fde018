#include "commands/flows.hpp"

#include <array>

#include "commands/args.hpp"
#include "core/json_read.hpp"
#include "db/repos/flows.hpp"

namespace vorlik::commands {

namespace {

JsonResult<db::LoopInput> read_loop_input(const Json& value) {
  auto record = TRY(JsonRecordReader<Json>::open(value, "struct LoopInput", 3));
  db::LoopInput loop;
  loop.to = TRY(record.required("to", read_json_string));
  loop.approve_when =
      TRY(record.or_default("approveWhen", read_json_string, std::string("APPROVE")));
  loop.max_loops = TRY(record.or_default("maxLoops", read_json_i64, std::int64_t{2}));
  TRY(record.finish());
  return loop;
}

JsonResult<services::StepInput> read_step_input(const Json& value);

JsonResult<std::vector<services::StepInput>> read_steps(const Json& value) {
  return read_json_array(value, read_step_input);
}

JsonResult<services::StepInput> read_step_input(const Json& value) {
  auto record = TRY(JsonRecordReader<Json>::open(value, "struct StepInput", 14));
  services::StepInput step;
  step.id = TRY(record.or_default("id", read_json_string, std::string()));
  step.name = TRY(record.or_default("name", read_json_string, std::string("Step")));
  step.provider = TRY(record.required("provider", read_json_string));
  step.model = TRY(record.or_default("model", read_json_string, std::string()));
  step.effort = TRY(record.optional("effort", read_json_string));
  step.fast = TRY(record.or_default("fast", read_json_bool, false));
  step.role = TRY(record.or_default("role", read_json_string, std::string()));
  step.system_prompt = TRY(record.or_default("systemPrompt", read_json_string, std::string()));
  step.max_iterations = TRY(record.or_default("maxIterations", read_json_i64, std::int64_t{12}));
  step.temperature = TRY(record.optional("temperature", read_json_f64));
  step.mode = TRY(record.or_default("mode", read_json_string, std::string("single")));
  step.max_completion_passes =
      TRY(record.or_default("maxCompletionPasses", read_json_i64, std::int64_t{10}));
  step.loop = TRY(record.optional("loop", read_loop_input));
  step.branches = TRY(record.or_default("branches", read_steps, {}));
  TRY(record.finish());
  return step;
}

Reply handle_list_flows(const Call&, const CommandEnv& env) {
  return to_json_value(TRY(db::list_flow_rows(*env.state->db)));
}

Reply handle_get_flow(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  const auto flow = TRY(db::get_flow_row(*env.state->db, id));
  if (!flow) return fail(404, "Flow not found");
  return to_json_value(*flow);
}

Reply handle_create_flow(const Call& call, const CommandEnv& env) {
  const auto input = TRY(read_record_arg(call, "input", read_flow_input));
  const auto flow = TRY(services::validate_flow_input(input));
  return to_json_value(TRY(db::insert_flow_row(*env.state->db, flow, std::nullopt, false)));
}

Reply handle_update_flow(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  const auto input = TRY(read_record_arg(call, "input", read_flow_input));
  const auto flow = TRY(services::validate_flow_input(input));
  const auto updated = TRY(db::update_flow_row(*env.state->db, id, flow));
  if (!updated) return fail(404, "Flow not found");
  return to_json_value(*updated);
}

Reply handle_delete_flow(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  if (!TRY(db::delete_flow_row(*env.state->db, id))) return fail(404, "Flow not found");
  return nullptr;
}

constexpr std::array kFlowCommands{
    CommandSpec{"list_flows", Answered::task, handle_list_flows},
    CommandSpec{"get_flow", Answered::task, handle_get_flow},
    CommandSpec{"create_flow", Answered::task, handle_create_flow},
    CommandSpec{"update_flow", Answered::task, handle_update_flow},
    CommandSpec{"delete_flow", Answered::task, handle_delete_flow},
};

}  // namespace

JsonResult<services::FlowInput> read_flow_input(const Json& value) {
  auto record = TRY(JsonRecordReader<Json>::open(value, "struct FlowInput", 3));
  services::FlowInput input;
  input.name = TRY(record.required("name", read_json_string));
  input.description = TRY(record.or_default("description", read_json_string, std::string()));
  input.steps = TRY(record.required("steps", read_steps));
  TRY(record.finish());
  return input;
}

std::span<const CommandSpec> flow_commands() {
  return kFlowCommands;
}

}  // namespace vorlik::commands
