/*
 * Runs the branches of a fan-out step as child runs on threads of their own and merges their
 * results, in branch order, into one text. A branch that may not start becomes a FailedChild entry
 * and takes the same path as the others, so each entry gives exactly one result and one section.
 * The merged text is stored in the flow state even when branches fail, and the step succeeds if
 * they all end with "done".
 */
#include "agent/orchestrator/fan_out.hpp"

#include <fmt/format.h>

#include <deque>
#include <future>
#include <utility>

#include "agent/orchestrator/role_skills.hpp"
#include "agent/orchestrator/step_call.hpp"
#include "agent/orchestrator/step_prompts.hpp"
#include "core/threads.hpp"
#include "records/provider_table.hpp"

namespace vorlik::agent::orchestrator {

namespace {

// Wraps a result that is already known in a fulfilled future, so run_children can collect failed
// and running children alike.
std::future<ChildRunResult> ready(ChildRunResult result) {
  std::promise<ChildRunResult> promise;
  promise.set_value(std::move(result));
  return promise.get_future();
}

ChildRunResult failed_result(std::string label, std::string error) {
  return ChildRunResult{.label = std::move(label), .status = "error", .error = std::move(error)};
}

std::future<ChildRunResult> start_child(const ChildEntry& entry, std::size_t position,
                                        const ChildRunSettings& shared, const SpawnContext& spawn) {
  if (const auto* failed = std::get_if<FailedChild>(&entry)) {
    // Positions count from 0, so an unnamed first entry is labelled "agent-0".
    std::string label = failed->label.empty() ? fmt::format("agent-{}", position) : failed->label;
    return ready(failed_result(std::move(label), failed->message));
  }
  const ChildRequest& request = std::get<ChildRequest>(entry);
  // The thread owns copies: nothing waits for it once its future is dropped.
  auto started = start_task("child-run", [request, shared, run_child = spawn.run_child] {
    return run_child(request, shared);
  });
  if (!started) return ready(failed_result(request.label, started.error().message));
  return std::move(*started);
}

std::string section(const ChildRunResult& result) {
  return fmt::format("## {} — {}\n{}", result.label, result.status,
                     result.error ? "Error: " + *result.error : result.output);
}

ChildEntry branch_entry(const FlowStep& branch, const FlowState& state,
                        const FlowRunContext& context) {
  // Tested before the slot is claimed, so a branch whose provider isn't ready uses up none of the
  // children allowed for the run.
  if (!context.spawn->provider_ready(*context.settings, branch.provider))
    return FailedChild{branch.name, needs_setup_message(branch.provider)};
  if (!claim_child_slot(*context.spawn))
    return FailedChild{branch.name, children_limit_message(branch.name)};
  return child_request(branch, step_role_prompt(branch.role, state, context));
}
Result<void> fail_step(const FlowRunContext& context, const std::string& key, std::uint16_t status,
                       std::string error) {
  report_failed(context, key, error);
  return fail(status, std::move(error));
}

}  // namespace

ChildRequest child_request(const FlowStep& step, std::string prompt) {
  return ChildRequest{
      .label = step.name,
      .provider = step.provider,
      .model = step.model,
      .effort = step.effort,
      .role = step.role,
      .system_prompt = api_system_prompt(step),
      .prompt = std::move(prompt),
      .skill_dirs = role_skill_dirs(step.role),
      .max_iterations = iteration_bound(step),
      .temperature = step.temperature,
  };
}

// Counts up by compare-and-swap, because a plain increment could push the counter past the limit.
// A failed exchange reloads current and the bound is tested again: with one slot left and two
// callers, one gets it and the other sees the limit and returns false.
bool claim_child_slot(const SpawnContext& spawn) {
  std::uint64_t current = spawn.child_slots->load(std::memory_order_acquire);
  while (current < kMaxChildrenPerRoot) {
    if (spawn.child_slots->compare_exchange_weak(current, current + 1, std::memory_order_acq_rel,
                                                 std::memory_order_acquire))
      return true;
  }
  return false;
}

std::string needs_setup_message(records::ProviderKind provider) {
  return fmt::format("{} needs setup in Settings → Providers.",
                     records::kProviders[records::provider_index(provider)].display_name);
}

std::string children_limit_message(std::string_view label) {
  return fmt::format("Maximum spawned children ({}) per run exceeded for {}.", kMaxChildrenPerRoot,
                     label);
}

// Results come back in the order of the entries, whichever child ends first. When the window is
// full, the oldest child is waited for before another starts: with a window of two, the third
// starts once the first is collected, even if the second ended earlier.
std::vector<ChildRunResult> run_children(const std::vector<ChildEntry>& entries,
                                         const ChildRunSettings& shared,
                                         const SpawnContext& spawn) {
  std::vector<ChildRunResult> results;
  results.reserve(entries.size());
  // A child that ends early keeps its place until every earlier one has been collected.
  std::deque<std::future<ChildRunResult>> window;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (window.size() == kChildWindow) {
      results.push_back(window.front().get());
      window.pop_front();
    }
    window.push_back(start_child(entries[i], i, shared, spawn));
  }
  for (auto& pending : window) results.push_back(pending.get());
  return results;
}

Result<void> run_fan_out_step(const FlowStep& step, FlowState& state,
                              const FlowRunContext& context) {
  const std::uint64_t iteration = next_iteration(state, step.id);
  report_started(context, step.id, iteration);
  if (context.cancel.stop_requested()) return fail_step(context, step.id, 499, "cancelled");
  if (step.branches.empty())
    return fail_step(context, step.id, 400, "Fan-out step has no branches.");
  if (!context.spawn)
    return fail_step(context, step.id, 500, "fan-out requires a live run context");

  // The prompts are all built before a child starts, so no branch sees another's output. Slots are
  // claimed in branch order, so at the limit the later branches are the ones refused.
  std::vector<ChildEntry> entries;
  entries.reserve(step.branches.size());
  for (const FlowStep& branch : step.branches)
    entries.push_back(branch_entry(branch, state, context));
  const ChildRunSettings shared{.settings = context.settings,
                                .repo_path = context.repo_path,
                                .uploads_folder = context.uploads_folder,
                                .spawn_step_id = step.id,
                                .db = context.db,
                                .login_env = context.login_env};
  const std::vector<ChildRunResult> results = run_children(entries, shared, *context.spawn);

  std::vector<std::string> sections;
  std::vector<std::string> failures;
  for (const ChildRunResult& result : results) {
    sections.push_back(section(result));
    // Any status other than "done" counts as a failure; the status itself is the reason given when
    // there is no error text.
    if (result.status != "done")
      failures.push_back(fmt::format("{}: {}", result.label, result.error.value_or(result.status)));
  }
  const std::string merged = fmt::format("{}", fmt::join(sections, "\n"));
  report_output(context, step.id, merged);
  append_transcript(state, step.name, merged);
  // Stored before failures are looked at, so the sections of good branches survive a failed step.
  // last_output is set further down, on success alone.
  state.outputs[step.id] = merged;
  state.run_counts[step.id] = iteration;
  if (failures.empty()) {
    report_done(context, step.id, std::nullopt);
    state.last_output = merged;
    return {};
  }
  // Read only now: a cancel that came while the branches ran is what made them fail.
  if (context.cancel.stop_requested()) return fail_step(context, step.id, 499, "cancelled");
  const std::string message = fmt::format("Branches failed — {}", fmt::join(failures, "; "));
  // fail_step doesn't fit here: the report carries the bare message, while the returned error also
  // names the step.
  report_failed(context, step.id, message);
  return fail(502, fmt::format("Step \"{}\" failed: {}", step.name, message));
}

}  // namespace vorlik::agent::orchestrator
