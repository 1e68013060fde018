/*
 * Runs a flow's steps one at a time, choosing after each success whether to go on in list order or
 * loop back. `run_flow` drops unusable steps, indexes the rest by id and hands each to the runner
 * for its mode; all runners share one `FlowState`. A successful step leaves its output and
 * iteration number there, and `next_position` reads both to decide on a loop. The first failure
 * ends the flow, and a cap on executions bounds loops.
 */
#include "agent/orchestrator/flow_engine.hpp"

#include <fmt/format.h>

#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "agent/engine/run_records.hpp"
#include "agent/orchestrator/fan_out.hpp"
#include "agent/orchestrator/plan_executor.hpp"
#include "agent/orchestrator/step_call.hpp"
#include "agent/orchestrator/step_prompts.hpp"
#include "core/text.hpp"

namespace vorlik::agent::orchestrator {

namespace {

using StepList = std::vector<const FlowStep*>;

Result<void> run_single_step(const FlowStep& step, const FlowStep* next, FlowState& state,
                             const FlowRunContext& context) {
  const std::uint64_t iteration = next_iteration(state, step.id);
  report_started(context, step.id, iteration);
  // Checked after the start is reported, so a cancelled step still shows a matching start and
  // finish in the events.
  if (context.cancel.stop_requested()) {
    report_failed(context, step.id, "cancelled");
    return fail(499, "cancelled");
  }
  std::string system_prompt = api_system_prompt(step);
  // `next` is the neighbour in the list, not a loop target: the executor reads its plan from the
  // step listed right before it.
  if (next != nullptr && next->mode == "plan-executor")
    system_prompt = with_plan_contract(system_prompt);
  auto reply = call_step(step, step.id, step_role_prompt(step.role, state, context),
                         std::move(system_prompt), context);
  if (!reply) {
    report_failed(context, step.id, reply.error().message);
    // The event carries the bare message because it already names the step by id; the returned
    // error needs the step's name added.
    return fail(reply.error().status,
                fmt::format("Step \"{}\" failed: {}", step.name, reply.error().message));
  }
  report_output(context, step.id, reply->output);
  report_done(context, step.id, reply->usage);
  // State changes only on success, and it must be written before `next_position` runs, which reads
  // this output and iteration count.
  append_transcript(state, step.name, reply->output);
  record_step_output(state, step, iteration, reply->output);
  return {};
}

// Whether the step's latest output holds its loop's approval word, in any letter case.
bool approved(const LoopSpec& loop, const std::string& output) {
  // An empty word would be found at position 0 of any output and approve everything.
  if (loop.approve_when.empty()) return false;
  return to_lower(output).find(to_lower(loop.approve_when)) != std::string::npos;
}

// The position after a successful step, none at the end of the flow.
std::optional<std::size_t> next_position(
    const StepList& steps, std::size_t position,
    const std::unordered_map<std::string_view, std::size_t>& index, const FlowState& state) {
  const FlowStep& step = *steps[position];
  std::optional<std::size_t> next;
  if (position + 1 < steps.size()) next = position + 1;
  if (!step.loop) return next;
  const auto target = index.find(step.loop->to);
  // A loop to an id that isn't in the flow is ignored and the flow goes on.
  if (target == index.end()) return next;
  const auto count = state.run_counts.find(step.id);
  const std::uint64_t runs = count == state.run_counts.end() ? 0 : count->second;
  const auto output = state.outputs.find(step.id);
  if (approved(*step.loop, output == state.outputs.end() ? std::string() : output->second))
    return next;
  // `runs` already includes the execution just finished, so `max_loops` bounds the step's runs,
  // not its jumps back: with 2, run 1 jumps (1 < 2) and run 2 goes on. Testing for a positive
  // value first keeps a negative one from becoming huge in the unsigned cast.
  if (step.loop->max_loops > 0 && runs < static_cast<std::uint64_t>(step.loop->max_loops))
    return target->second;
  return next;
}

}  // namespace

Result<std::string> run_flow(const std::vector<FlowStep>& steps, std::string task,
                             std::string conversation, const FlowRunContext& context) {
  const StepList unique = unique_flow_steps(std::span<const FlowStep>(steps));
  if (unique.empty()) return fail(400, "Flow has no steps. Add at least one step to the flow.");
  // The keys are views into the steps' own ids, so the steps must stay alive and unchanged while
  // the index is used.
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < unique.size(); ++i) index.emplace(unique[i]->id, i);

  FlowState state{.task = std::move(task), .conversation = std::move(conversation)};
  std::uint64_t executions = 0;
  std::optional<std::size_t> position = 0;
  while (position) {
    // Counts executions across all steps before running one: the 50th still runs, the 51st attempt
    // fails.
    if (++executions > kFlowExecutionLimit)
      return fail(
          500, fmt::format("Flow exceeded the recursion limit of {} steps.", kFlowExecutionLimit));
    const FlowStep& step = *unique[*position];
    const FlowStep* previous = *position > 0 ? unique[*position - 1] : nullptr;
    const FlowStep* next = *position + 1 < unique.size() ? unique[*position + 1] : nullptr;
    Result<void> done;
    if (step.mode == "fan-out")
      done = run_fan_out_step(step, state, context);
    else if (step.mode == "plan-executor")
      done = run_plan_executor(previous, step, context, state);
    else
      done = run_single_step(step, next, state, context);
    if (!done) return std::unexpected(std::move(done.error()));
    position = next_position(unique, *position, index, state);
  }
  // A flow whose last output is empty returns the task text itself.
  return state.last_output.empty() ? std::move(state.task) : std::move(state.last_output);
}

}  // namespace vorlik::agent::orchestrator
