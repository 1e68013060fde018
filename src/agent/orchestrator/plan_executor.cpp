/*
 * Carries out a plan-executor flow step. The plan is parsed from earlier output or the task, its
 * steps run in order, and then checks alternate with repair plans until a check lists nothing or
 * the pass limit is reached. One `completed` list grows through all of this and feeds the later
 * prompts and the final report. Without a plan that has steps, the flow step is a single call.
 * Errors travel up to run_plan_executor, which reports the flow step as failed and puts its name
 * in the message.
 */
#include "agent/orchestrator/plan_executor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "agent/orchestrator/step_call.hpp"
#include "agent/orchestrator/step_prompts.hpp"

namespace vorlik::agent::orchestrator {

namespace {

// Asks for the format parse_plan reads, so the reply can be run as a repair plan directly. The
// empty array is the agreed sign that nothing is left.
constexpr std::string_view kCheckInstruction =
    "Inspect the repository. List anything from the plan that is missing or incomplete as a "
    "`plan-json` block with the same schema. Use an empty `steps` array when the plan is fully "
    "implemented. Implement nothing yet.";

// Prefers the previous step's own output, then the last output of the flow, then the task; an
// empty output is passed over like a missing one.
std::string plan_text(const FlowStep* previous, const FlowState& state) {
  if (previous != nullptr) {
    const auto found = state.outputs.find(previous->id);
    if (found != state.outputs.end() && !found->second.empty()) return found->second;
  }
  return state.last_output.empty() ? state.task : state.last_output;
}

// Steps are listed under their own ids here, while the step prompts number the titles by position.
std::string check_prompt(const Plan& plan, const std::vector<std::string>& completed,
                         const FlowRunContext& context, std::string_view role) {
  std::vector<std::string> items;
  for (const PlanStep& step : plan.steps)
    items.push_back(fmt::format("{}. {}\n{}", step.id, step.title, step.prompt));
  return fmt::format(
      "# Big picture\n{}\n\n# Full step list\n{}\n\n# Completion summaries\n{}\n\n{}\n\n{}",
      plan.summary, fmt::join(items, "\n\n"),
      completed.empty() ? std::string("None.") : numbered_list(completed), kCheckInstruction,
      repository_context(context, role));
}

// The step run once as a single step when the previous output holds no usable plan.
Result<void> run_fallback(const FlowStep& step, std::uint64_t iteration,
                          const std::string& system_prompt, const FlowRunContext& context,
                          FlowState& state) {
  push_event(context.events,
             LogLine{step.id,
                     "No structured plan found; running this step once with the full previous "
                     "plan."});
  // The plain step id serves as the call key, as there are no numbered sub-steps. A failure is
  // only returned, because run_plan_executor reports it under this same id.
  auto reply =
      call_step(step, step.id, step_role_prompt(step.role, state, context), system_prompt, context);
  if (!reply) return std::unexpected(std::move(reply.error()));
  report_output(context, step.id, reply->output);
  report_done(context, step.id, reply->usage);
  append_transcript(state, step.name, reply->output);
  record_step_output(state, step, iteration, reply->output);
  return {};
}

// Runs the checks and their repair plans; the report's text on success.
Result<std::string> run_completion_passes(const FlowStep& step, const Plan& first,
                                          std::vector<std::string>& completed,
                                          const std::string& system_prompt,
                                          const FlowRunContext& context) {
  // At least one check runs, even with a configured limit of 0.
  const std::int64_t limit = std::max<std::int64_t>(step.max_completion_passes, 1);
  std::string last_reply;
  for (std::int64_t pass = 1; pass <= limit; ++pass) {
    const std::string key = fmt::format("{}#check.{}", step.id, pass);
    push_event(context.events, StepStarted{.step_id = key,
                                           .name = fmt::format("Completion check (pass {})", pass),
                                           .model = step.model,
                                           .iteration = 1,
                                           .effort = step.effort,
                                           .provider = step.provider});
    // Each check is given the first plan, not the latest repair, along with all completion entries
    // so far. It therefore keeps judging against the full original goal.
    auto reply = call_step(step, key, check_prompt(first, completed, context, step.role),
                           system_prompt, context);
    if (!reply) {
      // Marks the check itself as failed; the flow step gets its own failure report further up.
      report_failed(context, key, reply.error().message);
      return std::unexpected(std::move(reply.error()));
    }
    // A reply without any plan counts as nothing missing, the same as an empty array. Parsing and
    // reporting must come before the output is moved into last_reply.
    const Plan check = parse_plan(reply->output).value_or(Plan{});
    report_output(context, key, reply->output);
    report_done(context, key, reply->usage);
    last_reply = std::move(reply->output);
    if (check.steps.empty()) return last_reply;
    // Keeps the first summary, so the repair steps see the same big picture; any summary in the
    // check's reply is ignored.
    const Plan repair{.summary = first.summary, .steps = check.steps};
    // The first plan is number 1, so the repair after pass 1 is number 2 and its keys, such as
    // "p#2.1", don't collide with earlier ones.
    if (auto repaired = run_plan_steps(step, context, repair, pass + 1, completed, system_prompt);
        !repaired)
      return std::unexpected(std::move(repaired.error()));
  }
  // Reached only after the last allowed repair, which no check has looked at. The text quoted is
  // the check that asked for that repair.
  return fmt::format("{}\n\nReached the completion-pass safety ceiling ({}).", last_reply, limit);
}

Result<void> run_plan(const FlowStep& step, const Plan& plan, std::uint64_t iteration,
                      const std::string& system_prompt, const FlowRunContext& context,
                      FlowState& state) {
  std::vector<std::string> completed;
  if (auto done = run_plan_steps(step, context, plan, 1, completed, system_prompt); !done)
    return done;
  auto text = run_completion_passes(step, plan, completed, system_prompt, context);
  if (!text) return std::unexpected(std::move(text.error()));
  std::string report = completion_report(*text, completed);
  report_output(context, step.id, report);
  // No usage is given here, since each call already reported its own under its sub-key.
  report_done(context, step.id, std::nullopt);
  // The transcript gets only the numbered entries, while the recorded output is the whole report.
  append_transcript(state, step.name, numbered_list(completed));
  record_step_output(state, step, iteration, report);
  return {};
}

}  // namespace

Result<void> run_plan_executor(const FlowStep* previous, const FlowStep& step,
                               const FlowRunContext& context, FlowState& state) {
  const std::uint64_t iteration = next_iteration(state, step.id);
  report_started(context, step.id, iteration);
  if (context.cancel.stop_requested()) {
    report_failed(context, step.id, "cancelled");
    // A cancelled run still counts as an iteration, and its error is returned without the
    // step-name prefix.
    state.run_counts[step.id] = iteration;
    return fail(499, "cancelled");
  }
  const std::string system_prompt = api_system_prompt(step);
  const std::optional<Plan> plan = parse_plan(plan_text(previous, state));
  // A plan with no steps takes the fallback, just like text with no plan.
  Result<void> done = plan && !plan->steps.empty()
                          ? run_plan(step, *plan, iteration, system_prompt, context, state)
                          : run_fallback(step, iteration, system_prompt, context, state);
  if (done) return done;
  report_failed(context, step.id, done.error().message);
  // The status is passed on unchanged; "disk full" becomes `Step "Build" failed: disk full`.
  return fail(done.error().status,
              fmt::format("Step \"{}\" failed: {}", step.name, done.error().message));
}

}  // namespace vorlik::agent::orchestrator
