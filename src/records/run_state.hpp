#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "records/session_settings.hpp"

namespace vorlik::records {

// Token usage and cost of one step; counts are floating numbers like the cost.
struct StepUsage {
  std::optional<double> input_tokens;
  std::optional<double> cached_input_tokens;
  std::optional<double> output_tokens;
  std::optional<double> reasoning_output_tokens;
  std::optional<double> total_tokens;
  std::optional<double> cost_usd;

  friend bool operator==(const StepUsage&, const StepUsage&) = default;
};

struct RunStep {
  std::string id;
  std::string agent_name;
  ProviderKind provider = ProviderKind::codex;
  std::string model;
  std::optional<EffortLevel> effort;
  std::string title;
  std::string status;
  std::string output;
  std::string thought;
  std::vector<std::string> logs;
  std::int64_t iteration = 0;
  bool is_final = false;
  std::optional<std::string> error;
  std::optional<StepUsage> usage;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> ended_at;

  friend bool operator==(const RunStep&, const RunStep&) = default;
};

struct RunDesign {
  std::string slug;
  std::string title;

  friend bool operator==(const RunDesign&, const RunDesign&) = default;
};

struct RunArtifact {
  std::string kind;
  std::string slug;
  std::string title;

  friend bool operator==(const RunArtifact&, const RunArtifact&) = default;
};

// A run as the window shows it and as it is stored in `agent_runs.state`. Times are Unix epoch
// milliseconds.
struct AgentRunState {
  std::string run_id;
  std::string thread_id;
  std::optional<std::string> flow_id;
  std::string flow_name;
  std::string status;
  std::vector<RunStep> steps;
  std::optional<std::string> active_step_id;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> ended_at;
  std::optional<std::string> error;
  std::optional<std::string> parent_run_id;
  std::optional<std::string> spawn_label;
  std::optional<std::string> spawn_step_id;
  std::optional<std::vector<RunDesign>> designs;
  std::optional<std::vector<RunArtifact>> artifacts;

  friend bool operator==(const AgentRunState&, const AgentRunState&) = default;
};

// The one text form of a run state: compact, keys in declared order.
std::string write_run_state(const AgentRunState& state);
ordered_json run_state_to_value(const AgentRunState& state);

// Strict: a missing required key, a key given twice, a value of the wrong kind or an integer
// written with a fraction or an exponent fails the whole state.
JsonResult<AgentRunState> parse_run_state(std::string_view text);

inline constexpr std::string_view kQuarantinedRunError =
    "This saved run was malformed and was quarantined during loading.";

// Stands in for a stored state that does not read, so the run still lists.
json quarantined_run_state(std::string_view run_id, std::string_view thread_id,
                           std::int64_t now_millis);

}  // namespace vorlik::records
