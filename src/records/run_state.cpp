/*
 * Turns run states into JSON text and back. Reading goes from strict parsing to `read_state`,
 * which reads the run's own keys and hands steps, usage, designs and artifacts to the smaller
 * readers above it. TRY passes the first failure straight up, so a caller gets a whole state or an
 * error and no half-filled record. Writing relies on the field lists declared in the header, so a
 * new field has to be added both there and in the matching reader here.
 */
#include "records/run_state.hpp"

#include "core/json_read.hpp"
#include "core/json_text.hpp"

namespace vorlik::records {
namespace {

// Binds the element reader to the array reader, giving a one-argument callable that `required` can
// apply to the value of a key.
const auto read_text_list = [](const json& value) {
  return read_json_array(value, read_json_string);
};

// Each count may be missing or null, and both leave the member empty. Integers are accepted as
// well: 1200 becomes 1200.0 and is written back that way.
JsonResult<StepUsage> read_usage(const json& value) {
  // The last argument is the record's number of fields and has to follow any change in the reads
  // below.
  auto record = TRY(JsonRecordReader<json>::open(value, "struct StepUsage", 6));
  StepUsage usage;
  usage.input_tokens = TRY(record.optional("inputTokens", read_json_f64));
  usage.cached_input_tokens = TRY(record.optional("cachedInputTokens", read_json_f64));
  usage.output_tokens = TRY(record.optional("outputTokens", read_json_f64));
  usage.reasoning_output_tokens = TRY(record.optional("reasoningOutputTokens", read_json_f64));
  usage.total_tokens = TRY(record.optional("totalTokens", read_json_f64));
  usage.cost_usd = TRY(record.optional("costUsd", read_json_f64));
  // Comes after the last field because only then is it known whether anything is left over that
  // the record may not have.
  TRY(record.finish());
  return usage;
}

// Reads the fields in the order in which the header's shape writes them; keep the two in step when
// adding one.
JsonResult<RunStep> read_step(const json& value) {
  auto record = TRY(JsonRecordReader<json>::open(value, "struct RunStep", 16));
  RunStep step;
  step.id = TRY(record.required("id", read_json_string));
  step.agent_name = TRY(record.required("agentName", read_json_string));
  step.provider = TRY(record.required("provider", read_provider_value));
  step.model = TRY(record.required("model", read_json_string));
  // The reader itself yields an optional, so `optional` gives two layers. `value_or` flattens
  // them: a missing key and an explicit null both end as no effort, while an unknown name such as
  // "none" is still an error.
  step.effort = TRY(record.optional("effort", read_effort_value)).value_or(std::nullopt);
  step.title = TRY(record.required("title", read_json_string));
  // Taken as free text: a status such as "paused" is stored unchanged and no list of allowed
  // values is consulted.
  step.status = TRY(record.required("status", read_json_string));
  step.output = TRY(record.required("output", read_json_string));
  // The key may be missing, in which case the step gets an empty thought. The writer puts the key
  // in regardless, so reading and rewriting such a step adds `"thought":""`.
  step.thought = TRY(record.or_default("thought", read_json_string, std::string()));
  step.logs = TRY(record.required("logs", read_text_list));
  step.iteration = TRY(record.required("iteration", read_json_i64));
  step.is_final = TRY(record.required("isFinal", read_json_bool));
  step.error = TRY(record.optional("error", read_json_string));
  // An empty object gives a usage without counts, which is not the same as no usage at all; the
  // distinction survives writing as `{}` against `null`.
  step.usage = TRY(record.optional("usage", read_usage));
  step.started_at = TRY(record.optional("startedAt", read_json_i64));
  step.ended_at = TRY(record.optional("endedAt", read_json_i64));
  TRY(record.finish());
  return step;
}

JsonResult<RunDesign> read_design(const json& value) {
  auto record = TRY(JsonRecordReader<json>::open(value, "struct RunDesign", 2));
  RunDesign design;
  design.slug = TRY(record.required("slug", read_json_string));
  design.title = TRY(record.required("title", read_json_string));
  TRY(record.finish());
  return design;
}

JsonResult<RunArtifact> read_artifact(const json& value) {
  auto record = TRY(JsonRecordReader<json>::open(value, "struct RunArtifact", 3));
  RunArtifact artifact;
  artifact.kind = TRY(record.required("kind", read_json_string));
  artifact.slug = TRY(record.required("slug", read_json_string));
  artifact.title = TRY(record.required("title", read_json_string));
  TRY(record.finish());
  return artifact;
}

// List forms of the readers above. A single element that fails makes the list fail, and with it
// the state that holds it.
const auto read_steps = [](const json& value) { return read_json_array(value, read_step); };
const auto read_designs = [](const json& value) { return read_json_array(value, read_design); };
const auto read_artifacts = [](const json& value) { return read_json_array(value, read_artifact); };

// The keys read with `required` are what a stored run cannot do without; the rest may be missing
// or null.
JsonResult<AgentRunState> read_state(const json& value) {
  auto record = TRY(JsonRecordReader<json>::open(value, "struct AgentRunState", 15));
  AgentRunState state;
  state.run_id = TRY(record.required("runId", read_json_string));
  state.thread_id = TRY(record.required("threadId", read_json_string));
  state.flow_id = TRY(record.optional("flowId", read_json_string));
  state.flow_name = TRY(record.required("flowName", read_json_string));
  state.status = TRY(record.required("status", read_json_string));
  state.steps = TRY(record.required("steps", read_steps));
  state.active_step_id = TRY(record.optional("activeStepId", read_json_string));
  state.started_at = TRY(record.required("startedAt", read_json_i64));
  state.ended_at = TRY(record.optional("endedAt", read_json_i64));
  state.error = TRY(record.optional("error", read_json_string));
  state.parent_run_id = TRY(record.optional("parentRunId", read_json_string));
  state.spawn_label = TRY(record.optional("spawnLabel", read_json_string));
  state.spawn_step_id = TRY(record.optional("spawnStepId", read_json_string));
  // Null or missing leaves no list, whereas `[]` gives a list that is present and empty. The
  // artifacts behave alike.
  state.designs = TRY(record.optional("designs", read_designs));
  state.artifacts = TRY(record.optional("artifacts", read_artifacts));
  TRY(record.finish());
  return state;
}

}  // namespace

std::string write_run_state(const AgentRunState& state) {
  return write_json_text(state);
}

JsonResult<AgentRunState> parse_run_state(std::string_view text) {
  // Repeated keys have to be caught while parsing, because a parsed `json` object keeps one value
  // per key and `read_state` could no longer see the repeat.
  const json value = TRY(parse_json_strict(text));
  return read_state(value);
}

// Builds a JSON object directly instead of an `AgentRunState`. The optional keys therefore appear
// as null, where `write_run_state` would leave out the last five.
json quarantined_run_state(std::string_view run_id, std::string_view thread_id,
                           std::int64_t now_millis) {
  // The two ids are the caller's; the start is 0 and the end is the given time, so with 99 the run
  // spans 0 to 99. The status is an error with an end time, and no step is active.
  return json{{"runId", run_id},         {"threadId", thread_id},
              {"flowId", nullptr},       {"flowName", "Recovered run"},
              {"status", "error"},       {"steps", json::array()},
              {"activeStepId", nullptr}, {"startedAt", 0},
              {"endedAt", now_millis},   {"error", kQuarantinedRunError},
              {"parentRunId", nullptr},  {"spawnLabel", nullptr},
              {"spawnStepId", nullptr},  {"designs", nullptr},
              {"artifacts", nullptr}};
}

}  // namespace vorlik::records
