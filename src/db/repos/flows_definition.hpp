#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_shape.hpp"
#include "records/session_settings.hpp"

namespace vorlik::db {

// A review loop: after its step, go back to step `to` until the reply says `approve_when`.
struct LoopInput {
  std::string to;
  std::string approve_when = "APPROVE";
  std::int64_t max_loops = 2;

  friend bool operator==(const LoopInput&, const LoopInput&) = default;
};

// One step of a flow, as stored and as run.
struct FlowStep {
  std::string id;
  std::string name;
  records::ProviderKind provider = records::ProviderKind::codex;
  std::string model;
  std::optional<records::EffortLevel> effort;
  bool fast = false;
  std::string role;
  std::string system_prompt;
  std::int64_t max_iterations = 12;
  std::optional<double> temperature;
  // "single", "plan-executor" or "fan-out".
  std::string mode = "single";
  std::int64_t max_completion_passes = 10;
  std::optional<LoopInput> loop;
  // The parallel branches of a fan-out step; each is a single step without loop or branches.
  std::vector<FlowStep> branches;

  friend bool operator==(const FlowStep&, const FlowStep&) = default;
};

// A flow ready to be stored.
struct NewFlow {
  std::string name;
  std::string description;
  std::vector<FlowStep> steps;
};

// A `flows` row as read: the definition already parsed into steps.
struct Flow {
  std::string id;
  std::string name;
  std::string description;
  std::vector<FlowStep> steps;
  bool is_builtin = false;
  std::string created_at;
  std::string updated_at;
};

// The stored form of one step: all fourteen keys, keys sorted.
json flow_step_to_json(const FlowStep& step);

// The `definition` column text: {"steps":[…]} as compact JSON with every object's keys in
// ascending byte order. Steps (and branches) without an id get "step_<position>_<uuid>".
Result<std::string> serialize_flow_definition(const std::vector<FlowStep>& steps);

// Lenient reader of the column text: never fails; what cannot be read is left out or defaulted.
std::vector<FlowStep> parse_flow_definition(std::string_view text);

// One stored step at `position` of its array; none when it is not an object or names no known
// provider.
std::optional<FlowStep> read_flow_step(const json& value, std::size_t position);

// What the window receives for one flow, keys in their fixed order.
ordered_json flow_to_json(const Flow& flow);

}  // namespace vorlik::db

namespace vorlik {

template <>
struct JsonShape<db::LoopInput> {
  static constexpr std::string_view name = "FlowLoop";
  static constexpr auto fields = std::tuple{
      json_field("to", &db::LoopInput::to),
      json_field("approveWhen", &db::LoopInput::approve_when),
      json_field("maxLoops", &db::LoopInput::max_loops),
  };
};

template <>
struct JsonShape<db::FlowStep> {
  using S = db::FlowStep;
  static constexpr std::string_view name = "FlowStep";
  static constexpr auto fields = std::tuple{
      json_field("id", &S::id),
      json_field("name", &S::name),
      json_field("provider", &S::provider),
      json_field("model", &S::model),
      json_field("effort", &S::effort),
      json_field("fast", &S::fast),
      json_field("role", &S::role),
      json_field("systemPrompt", &S::system_prompt),
      json_field("maxIterations", &S::max_iterations),
      json_field("temperature", &S::temperature),
      json_field("mode", &S::mode),
      json_field("maxCompletionPasses", &S::max_completion_passes),
      json_field("loop", &S::loop),
      json_field("branches", &S::branches),
  };
};

template <>
struct JsonShape<db::Flow> {
  static constexpr std::string_view name = "Flow";
  static constexpr auto fields = std::tuple{
      json_field("id", &db::Flow::id),
      json_field("name", &db::Flow::name),
      json_field("description", &db::Flow::description),
      json_field("steps", &db::Flow::steps),
      json_field("isBuiltin", &db::Flow::is_builtin),
      json_field("createdAt", &db::Flow::created_at),
      json_field("updatedAt", &db::Flow::updated_at),
  };
};

}  // namespace vorlik
