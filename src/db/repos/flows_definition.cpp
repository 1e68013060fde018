/*
 * Converts flow steps between their structs and the JSON text of the `definition` column. Writing
 * is strict about shape: ids are filled in on a copy, then each step becomes an object with its
 * full set of keys. Reading goes the other way through parse_flow_definition and read_flow_step,
 * which check the type of each value before using it and fall back to a default or drop the
 * element. A separate path, flow_to_json, renders a whole flow from the field tables in the header
 * and does not use the stored form.
 */
#include "db/repos/flows_definition.hpp"

#include <cmath>
#include <limits>

#include "core/ids.hpp"
#include "core/json_read.hpp"

namespace vorlik::db {

namespace {

std::string generated_step_id(std::size_t position) {
  return "step_" + std::to_string(position) + "_" + new_id("");
}

// Positions restart at 0 in each branch list, so the first branch of the third step gets
// "step_0_…", not "step_2_…". Ids already present are kept, and their steps still use up a
// position.
void fill_missing_ids(std::vector<FlowStep>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].id.empty()) steps[i].id = generated_step_id(i);
    fill_missing_ids(steps[i].branches);
  }
}

template <typename J>
J temperature_json(const std::optional<double>& temperature) {
  // JSON has no notation for NaN or infinity, so these are stored as null and read back as no
  // temperature.
  if (!temperature || !std::isfinite(*temperature)) return nullptr;
  return *temperature;
}

// The pointer refers into `object` and must not outlive it. A key that holds null gives a pointer
// to a null value rather than nullptr, so callers test the type as well.
const json* member(const json& object, std::string_view key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string string_or_empty(const json& object, std::string_view key) {
  const json* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<std::string> non_empty_string(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty())
    return std::nullopt;
  return value->get<std::string>();
}

// Any JSON number, cut toward zero and held within the 64-bit range.
std::optional<std::int64_t> truncated_integer(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  // Unsigned values come first because is_number_integer is true for them too, and reading
  // 18446744073709551615 as signed would give -1 instead of the maximum.
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    return n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(n);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  const double d = std::trunc(value->get<double>());
  // NaN fails both comparisons below and would otherwise reach the cast, which is undefined for
  // it.
  if (std::isnan(d)) return 0;
  // As a double this literal rounds up to 2^63, the first value that no longer fits, so `>=` stops
  // it before the cast. The lower bound is exactly representable.
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// A loop without a usable target is dropped whole, even when its other keys are valid. A numeric
// target becomes its JSON text, so 3 turns into "3".
std::optional<LoopInput> read_loop(const json& step) {
  const json* loop = member(step, "loop");
  if (loop == nullptr || !loop->is_object()) return std::nullopt;
  const json* to = member(*loop, "to");
  LoopInput out;
  if (to != nullptr && to->is_string() && !to->get_ref<const std::string&>().empty())
    out.to = to->get<std::string>();
  else if (to != nullptr && to->is_number())
    out.to = to->dump();
  else
    return std::nullopt;
  // Unlike the target, an empty string is accepted here and replaces the default.
  if (const json* approve = member(*loop, "approveWhen");
      approve != nullptr && approve->is_string())
    out.approve_when = approve->get<std::string>();
  out.max_loops = truncated_integer(*loop, "maxLoops").value_or(2);
  return out;
}

// The stored form; its objects sort their keys by themselves.
json step_json(const FlowStep& step) {
  using J = json;
  J out = J::object();
  out["id"] = step.id;
  out["name"] = step.name;
  out["provider"] = records::wire_name(step.provider);
  out["model"] = step.model;
  out["effort"] = step.effort ? J(records::wire_name(*step.effort)) : J(nullptr);
  out["fast"] = step.fast;
  out["role"] = step.role;
  out["systemPrompt"] = step.system_prompt;
  out["maxIterations"] = step.max_iterations;
  out["temperature"] = temperature_json<J>(step.temperature);
  out["mode"] = step.mode;
  out["maxCompletionPasses"] = step.max_completion_passes;
  // Null stays in place when the step has no loop, so the key is written either way.
  out["loop"] = nullptr;
  if (step.loop) {
    out["loop"] = J::object();
    out["loop"]["to"] = step.loop->to;
    out["loop"]["approveWhen"] = step.loop->approve_when;
    out["loop"]["maxLoops"] = step.loop->max_loops;
  }
  // Branches are written whatever the mode, but read_flow_step takes them back only from a
  // "fan-out" step.
  out["branches"] = J::array();
  for (const auto& branch : step.branches) out["branches"].push_back(step_json(branch));
  return out;
}

}  // namespace

// Does not fill in ids: a step without one is written with an empty id unless it came through
// serialize_flow_definition.
json flow_step_to_json(const FlowStep& step) {
  return step_json(step);
}

Result<std::string> serialize_flow_definition(const std::vector<FlowStep>& steps) {
  // The ids go into a copy, so the caller's steps stay without them; a caller learns the new ids
  // by parsing the returned text.
  std::vector<FlowStep> copy = steps;
  fill_missing_ids(copy);
  json document = json::object();
  document["steps"] = json::array();
  for (const auto& step : copy) document["steps"].push_back(flow_step_to_json(step));
  return to_json_text(document);
}

std::optional<FlowStep> read_flow_step(const json& value, std::size_t position) {
  if (!value.is_object()) return std::nullopt;
  const json* provider_name = member(value, "provider");
  if (provider_name == nullptr || !provider_name->is_string()) return std::nullopt;
  const auto provider = records::parse_provider_kind(provider_name->get_ref<const std::string&>());
  if (!provider) return std::nullopt;

  FlowStep step;
  step.provider = *provider;
  step.loop = read_loop(value);
  if (const json* mode = member(value, "mode"); mode != nullptr && mode->is_string()) {
    const auto& text = mode->get_ref<const std::string&>();
    // Other text, including different letter case, leaves the default "single".
    if (text == "fan-out" || text == "plan-executor") step.mode = text;
  }
  if (step.mode == "fan-out") {
    if (const json* branches = member(value, "branches");
        branches != nullptr && branches->is_array()) {
      for (std::size_t i = 0; i < branches->size(); ++i) {
        // `i` counts the skipped elements too: with an unknown provider at index 1, the branch at
        // index 2 is still named "Step 3" by default.
        auto branch = read_flow_step((*branches)[i], i);
        if (!branch) continue;
        // Nesting ends at one level: whatever a branch says about mode, loop or branches of its
        // own is reset after it has been read.
        branch->mode = "single";
        branch->loop.reset();
        branch->branches.clear();
        step.branches.push_back(std::move(*branch));
      }
    }
  }
  // The id uses the zero-based position and the name the one-based: the first step gets "step_0_…"
  // and "Step 1". A stored step without an id gets a new one on each read, so such an id is not
  // stable until the flow is written again.
  step.id = non_empty_string(value, "id").value_or(generated_step_id(position));
  step.name = non_empty_string(value, "name").value_or("Step " + std::to_string(position + 1));
  step.model = string_or_empty(value, "model");
  step.role = string_or_empty(value, "role");
  step.system_prompt = string_or_empty(value, "systemPrompt");
  if (const json* effort = member(value, "effort"); effort != nullptr && effort->is_string())
    step.effort = records::parse_effort_level(effort->get_ref<const std::string&>());
  if (const json* fast = member(value, "fast"); fast != nullptr && fast->is_boolean())
    step.fast = fast->get<bool>();
  step.max_iterations = truncated_integer(value, "maxIterations").value_or(12);
  if (const json* temperature = member(value, "temperature");
      temperature != nullptr && temperature->is_number())
    step.temperature = temperature->get<double>();
  step.max_completion_passes = truncated_integer(value, "maxCompletionPasses").value_or(10);
  return step;
}

std::vector<FlowStep> parse_flow_definition(std::string_view text) {
  std::vector<FlowStep> steps;
  const auto document = parse_json(text);
  // Text that is not JSON and a document of the wrong shape end the same way, as a flow without
  // steps.
  if (!document || !document->is_object()) return steps;
  const json* array = member(*document, "steps");
  if (array == nullptr || !array->is_array()) return steps;
  for (std::size_t i = 0; i < array->size(); ++i)
    if (auto step = read_flow_step((*array)[i], i)) steps.push_back(std::move(*step));
  return steps;
}

ordered_json flow_to_json(const Flow& flow) {
  return to_json_value(flow);
}

}  // namespace vorlik::db
