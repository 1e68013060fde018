#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/orchestrator/flow_engine.hpp"
#include "records/run_state.hpp"

// One model call of the orchestrator and the reports around it.
namespace vorlik::agent::orchestrator {

inline constexpr std::string_view kNoOutput = "(no output)";

struct StepReply {
  // Never blank: a blank reply is "(no output)".
  std::string output;
  std::optional<records::StepUsage> usage;
};

// Runs one prompt through the step runner under `key`, streaming into the run's queue. A failure
// is the provider's message under its status (else 502), or "aborted" (499) when it stopped
// without one.
Result<StepReply> call_step(const FlowStep& step, const std::string& key, std::string prompt,
                            std::string system_prompt, const FlowRunContext& context);

void report_started(const FlowRunContext& context, const std::string& key, std::uint64_t iteration);
void report_output(const FlowRunContext& context, const std::string& key, std::string output);
void report_done(const FlowRunContext& context, const std::string& key,
                 std::optional<records::StepUsage> usage);
void report_failed(const FlowRunContext& context, const std::string& key, std::string error);

// "\n\n### <name>\n<text>" appended to the transcript.
void append_transcript(FlowState& state, std::string_view name, std::string_view text);

// Records a completed execution of `step`: its output, run count and the last output.
void record_step_output(FlowState& state, const FlowStep& step, std::uint64_t iteration,
                        const std::string& output);

std::uint64_t next_iteration(const FlowState& state, const std::string& step_id);

}  // namespace vorlik::agent::orchestrator
