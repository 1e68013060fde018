/*
 * Declares the record of an agent run with its steps, usage, designs and artifacts, and the JSON
 * shape of each. The shapes map members to keys and drive the writing, while parsing is done by
 * separate readers in the source file. The shapes are specialised in the outer namespace, after
 * the records they describe, because they take pointers to the members. Member order, shape order
 * and reader order agree, and the written key order depends on the shape's.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/json_shape.hpp"
#include "records/session_settings.hpp"

namespace vorlik::records {

// Token usage and cost of one step; counts are floating numbers like the cost.
struct StepUsage {
  // An empty member means that no figure was given, which differs from zero: a reported 0 is
  // written and an empty one is left out.
  std::optional<double> input_tokens;
  std::optional<double> cached_input_tokens;
  std::optional<double> output_tokens;
  std::optional<double> reasoning_output_tokens;
  std::optional<double> total_tokens;
  std::optional<double> cost_usd;

  // Compares the doubles exactly, without tolerance, so a NaN in a usage makes it unequal even to
  // itself.
  friend bool operator==(const StepUsage&, const StepUsage&) = default;
};

// One agent's part in a run. The defaults serve steps built in code, such as one that has just an
// id; parsing demands most of the keys and does not fall back on them.
struct RunStep {
  std::string id;
  std::string agent_name;
  ProviderKind provider = ProviderKind::codex;
  std::string model;
  // None is written as null rather than left out, and leaves the choice to the provider.
  std::optional<EffortLevel> effort;
  std::string title;
  // Plain text and not an enum, so a value this code does not know survives reading and writing.
  std::string status;
  std::string output;
  std::string thought;
  std::vector<std::string> logs;
  std::int64_t iteration = 0;
  bool is_final = false;
  std::optional<std::string> error;
  // Three states matter here: no usage, a usage without figures, and a usage with some figures.
  // They are written as `null`, `{}` and, for instance, `{"inputTokens":1200.0}`.
  std::optional<StepUsage> usage;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> ended_at;

  friend bool operator==(const RunStep&, const RunStep&) = default;
};

// Both members are strings, so positional initialisation would accept them swapped without an
// error.
struct RunDesign {
  std::string slug;
  std::string title;

  friend bool operator==(const RunDesign&, const RunDesign&) = default;
};

// Tests build this positionally as kind, slug, title. All three are strings, so reordering the
// members would still compile and put the values in the wrong places.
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
  // Holds the id of a step as text; nothing in parsing checks that `steps` contains a step with
  // that id.
  std::optional<std::string> active_step_id;
  std::int64_t started_at = 0;
  // None is written as null, unlike the five members from `parent_run_id` on, whose keys
  // disappear.
  std::optional<std::int64_t> ended_at;
  std::optional<std::string> error;
  std::optional<std::string> parent_run_id;
  std::optional<std::string> spawn_label;
  std::optional<std::string> spawn_step_id;
  // The optional around the vector keeps "no list" apart from "an empty list". The first omits the
  // key and the second keeps it.
  std::optional<std::vector<RunDesign>> designs;
  std::optional<std::vector<RunArtifact>> artifacts;

  friend bool operator==(const AgentRunState&, const AgentRunState&) = default;
};

// The one text form of a run state: compact, keys in declared order.
std::string write_run_state(const AgentRunState& state);

// Strict: a missing required key, a key given twice, a value of the wrong kind or an integer
// written with a fraction or an exponent fails the whole state.
JsonResult<AgentRunState> parse_run_state(std::string_view text);

inline constexpr std::string_view kQuarantinedRunError =
    "This saved run was malformed and was quarantined during loading.";

// Stands in for a stored state that does not read, so the run still lists.
json quarantined_run_state(std::string_view run_id, std::string_view thread_id,
                           std::int64_t now_millis);

}  // namespace vorlik::records

namespace vorlik {

// Every member may be absent and each absent one loses its key, so a usage with just a cost
// becomes `{"costUsd":0.5}`. A member that is present but infinite keeps its key with the value
// null, since JSON has no infinity.
template <>
struct JsonShape<records::StepUsage> {
  using U = records::StepUsage;
  static constexpr std::string_view name = "StepUsage";
  static constexpr auto fields = std::tuple{
      json_field("inputTokens", &U::input_tokens).omitted_when_absent(),
      json_field("cachedInputTokens", &U::cached_input_tokens).omitted_when_absent(),
      json_field("outputTokens", &U::output_tokens).omitted_when_absent(),
      json_field("reasoningOutputTokens", &U::reasoning_output_tokens).omitted_when_absent(),
      json_field("totalTokens", &U::total_tokens).omitted_when_absent(),
      json_field("costUsd", &U::cost_usd).omitted_when_absent(),
  };
};

template <>
struct JsonShape<records::RunStep> {
  using S = records::RunStep;
  static constexpr std::string_view name = "RunStep";
  // No field here is omitted when absent: effort, error, usage and both times are written as null,
  // so a written step has all sixteen keys. The order below is the order in the text, and moving a
  // line changes the stored bytes.
  static constexpr auto fields = std::tuple{
      json_field("id", &S::id),
      json_field("agentName", &S::agent_name),
      json_field("provider", &S::provider),
      json_field("model", &S::model),
      json_field("effort", &S::effort),
      json_field("title", &S::title),
      json_field("status", &S::status),
      json_field("output", &S::output),
      json_field("thought", &S::thought),
      json_field("logs", &S::logs),
      json_field("iteration", &S::iteration),
      json_field("isFinal", &S::is_final),
      json_field("error", &S::error),
      json_field("usage", &S::usage),
      json_field("startedAt", &S::started_at),
      json_field("endedAt", &S::ended_at),
  };
};

template <>
struct JsonShape<records::RunDesign> {
  static constexpr std::string_view name = "RunDesign";
  // Both keys are written even when the text is empty, and the reader requires both.
  static constexpr auto fields = std::tuple{
      json_field("slug", &records::RunDesign::slug),
      json_field("title", &records::RunDesign::title),
  };
};

template <>
struct JsonShape<records::RunArtifact> {
  static constexpr std::string_view name = "RunArtifact";
  // The keys come out as kind, slug, title, the order that the round-trip test expects.
  static constexpr auto fields = std::tuple{
      json_field("kind", &records::RunArtifact::kind),
      json_field("slug", &records::RunArtifact::slug),
      json_field("title", &records::RunArtifact::title),
  };
};

// The first ten keys appear in every written state, with null for an absent value. The last five
// appear only when set, so a run without a parent carries no `parentRunId`. The reader accepts
// null for those as well, and rewriting such a state drops the key.
template <>
struct JsonShape<records::AgentRunState> {
  using S = records::AgentRunState;
  static constexpr std::string_view name = "AgentRunState";
  static constexpr auto fields = std::tuple{
      json_field("runId", &S::run_id),
      json_field("threadId", &S::thread_id),
      json_field("flowId", &S::flow_id),
      json_field("flowName", &S::flow_name),
      json_field("status", &S::status),
      json_field("steps", &S::steps),
      json_field("activeStepId", &S::active_step_id),
      json_field("startedAt", &S::started_at),
      json_field("endedAt", &S::ended_at),
      json_field("error", &S::error),
      json_field("parentRunId", &S::parent_run_id).omitted_when_absent(),
      json_field("spawnLabel", &S::spawn_label).omitted_when_absent(),
      json_field("spawnStepId", &S::spawn_step_id).omitted_when_absent(),
      json_field("designs", &S::designs).omitted_when_absent(),
      json_field("artifacts", &S::artifacts).omitted_when_absent(),
  };
};

}  // namespace vorlik
