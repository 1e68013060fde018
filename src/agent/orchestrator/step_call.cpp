/*
 * Runs one step of a flow and turns its outcome into a reply or an error, and holds the small
 * helpers around such a call. The report functions push progress events for the step's key, while
 * the others read or update the flow state that later steps build on. call_step itself does
 * neither of these, so its caller has to report and record.
 */
#include "agent/orchestrator/step_call.hpp"

#include <utility>

#include "agent/orchestrator/step_prompts.hpp"
#include "core/overloaded.hpp"
#include "core/text.hpp"

namespace vorlik::agent::orchestrator {

Result<StepReply> call_step(const FlowStep& step, const std::string& key, std::string prompt,
                            std::string system_prompt, const FlowRunContext& context) {
  StepOutcome outcome;
  {
    // The sinks hold producers of the queue; they go when the call has ended.
    const StepSinks sinks = make_step_sinks(context.events, key);
    outcome = context.run_step(
        build_step_request(step, std::move(prompt), std::move(system_prompt), context), sinks,
        step.provider);
  }
  return std::visit(Overloaded{
                        [](StepCompleted& done) -> Result<StepReply> {
                          // A blank answer is replaced by a fixed text, so the reply is not left
                          // empty.
                          if (trim(done.text).empty()) done.text = kNoOutput;
                          return StepReply{std::move(done.text), done.usage};
                        },
                        [](StepCancelled&) -> Result<StepReply> { return fail(499, "aborted"); },
                        [](StepFailed& failed) -> Result<StepReply> {
                          // A failure without a message is treated as a cancellation and gives the
                          // same 499 error; with a message it keeps its own status, or 502 if it
                          // has none.
                          if (failed.message.empty()) return fail(499, "aborted");
                          return fail(failed.status.value_or(502), std::move(failed.message));
                        },
                    },
                    outcome);
}

void report_started(const FlowRunContext& context, const std::string& key,
                    std::uint64_t iteration) {
  push_event(context.events,
             StepStarted{.step_id = key, .iteration = static_cast<std::int64_t>(iteration)});
}

void report_output(const FlowRunContext& context, const std::string& key, std::string output) {
  push_event(context.events, OutputSet{key, std::move(output)});
}

void report_done(const FlowRunContext& context, const std::string& key,
                 std::optional<records::StepUsage> usage) {
  push_event(context.events, StepFinished{.step_id = key, .usage = usage, .ok = true});
}

void report_failed(const FlowRunContext& context, const std::string& key, std::string error) {
  push_event(context.events, StepFinished{.step_id = key, .error = std::move(error)});
}

// For the name "Planner" and the text "Done" this adds a blank line, "### Planner" and then
// "Done".
void append_transcript(FlowState& state, std::string_view name, std::string_view text) {
  state.transcript.append("\n\n### ").append(name).append("\n").append(text);
}

// A repeated step overwrites its earlier output and count, while last_output holds the latest
// recorded output of whichever step.
void record_step_output(FlowState& state, const FlowStep& step, std::uint64_t iteration,
                        const std::string& output) {
  state.outputs[step.id] = output;
  state.run_counts[step.id] = iteration;
  state.last_output = output;
}

// Computes the number without storing it: 1 for a step not yet recorded, 3 after a recorded 2. The
// count moves on only through record_step_output, so a run that is not recorded gets the same
// number again.
std::uint64_t next_iteration(const FlowState& state, const std::string& step_id) {
  const auto found = state.run_counts.find(step_id);
  return (found == state.run_counts.end() ? 0 : found->second) + 1;
}

}  // namespace vorlik::agent::orchestrator
