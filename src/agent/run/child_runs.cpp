/*
 * Runs a child agent on the calling thread, from registration to stored result. The child becomes
 * a live run under its parent, and the events of its single step pass through a queue to a pump
 * that reduces them to a state. That state is then settled, saved, published and summed up for the
 * caller. Spawn contexts carry the run, its level, the shared counter and the end callback, so a
 * child's step can start children by the same path. The event sender must be gone before the pump
 * is waited for.
 */
#include "agent/run/child_runs.hpp"

#include <fmt/format.h>

#include <exception>

#include "agent/engine/event_pump.hpp"
#include "agent/engine/run_channels.hpp"
#include "agent/engine/run_event_queue.hpp"
#include "agent/engine/run_records.hpp"
#include "agent/engine/run_reducer.hpp"
#include "agent/providers/run_provider.hpp"
#include "core/ids.hpp"
#include "core/log.hpp"
#include "core/overloaded.hpp"
#include "core/time.hpp"

namespace vorlik::agent {
namespace {

// The step's events, its entry in the state and the later searches for its output and usage must
// all agree on this id.
constexpr std::string_view kStepId = "sub";

// Steps of these providers get a null spawn context in run_child_agent.
bool is_cli_provider(records::ProviderKind provider) {
  return provider == records::ProviderKind::codex || provider == records::ProviderKind::claude;
}

// Thread, project and repository key are taken from the parent; the run id is new, and the label
// and step id say where the child was spawned.
std::shared_ptr<LiveRun> register_child(const std::shared_ptr<LiveRun>& parent,
                                        const ChildRequest& request,
                                        const ChildRunSettings& shared) {
  auto child = std::make_shared<LiveRun>(
      LiveRunInfo{
          .run_id = "run_" + new_uuid_v4(),
          .thread_id = parent->thread_id,
          .project_id = parent->project_id,
          .repo_key = parent->repo_key,
          .parent_run_id = parent->run_id,
          .spawn_label = request.label,
          .spawn_step_id = shared.spawn_step_id,
      },
      parent);
  add_child_run(*parent, child);
  return child;
}

records::AgentRunState child_state(const LiveRun& child, const ChildRequest& request) {
  auto state = new_run_state(child.run_id, child.thread_id, request.label, "running");
  state.parent_run_id = child.parent_run_id;
  state.spawn_label = child.spawn_label;
  state.spawn_step_id = child.spawn_step_id;
  state.steps.push_back(records::RunStep{
      .id = std::string(kStepId),
      .agent_name = request.label,
      .provider = request.provider,
      .model = request.model,
      .effort = request.effort,
      .title = request.label,
      .status = "pending",
      .is_final = true,
  });
  return state;
}

// No error means success. An answer comes only from a completed step, so a failed or cancelled one
// leaves the output empty.
struct ProviderEnd {
  std::optional<std::string> answer;
  std::optional<records::StepUsage> usage;
  std::optional<std::string> error;
};

// The provider's work, with any fault that escapes it turned into the child's error.
ProviderEnd run_child_step(StepRequest request, const StepSinks& sinks,
                           records::ProviderKind provider) {
  try {
    return std::visit(
        Overloaded{
            [](StepCompleted done) {
              return ProviderEnd{std::move(done.text), done.usage, std::nullopt};
            },
            [](const StepCancelled&) {
              return ProviderEnd{std::nullopt, std::nullopt, "aborted"};
            },
            [](StepFailed failed) {
              return ProviderEnd{std::nullopt, std::nullopt, std::move(failed.message)};
            },
        },
        run_provider(std::move(request), sinks, provider));
  } catch (const std::exception&) {
    return ProviderEnd{std::nullopt, std::nullopt, "Child agent crashed unexpectedly"};
  }
}

}  // namespace

// `level` is that of `run` itself; run_child_agent adds one when it builds the child's own
// context. The counter is handed on as a pointer, so a root at level 0, its child at 1 and a
// grandchild at 2 share one number.
std::shared_ptr<const SpawnContext> spawn_context_for(
    std::shared_ptr<LiveRun> run, std::uint32_t level,
    std::shared_ptr<std::atomic<std::uint64_t>> child_slots, ChildEnd child_end) {
  auto context = std::make_shared<SpawnContext>();
  context->level = level;
  context->child_slots = child_slots;
  // The context lives in its run's steps, so it holds its run only weakly.
  context->run_child = [weak = std::weak_ptr<LiveRun>(run), level, child_slots,
                        child_end = std::move(child_end)](const ChildRequest& request,
                                                          const ChildRunSettings& shared) {
    // The locked pointer keeps the parent alive until the child has ended. If the parent is
    // already gone, no child is registered and the result carries no run id.
    auto parent = weak.lock();
    if (!parent) {
      return ChildRunResult{.label = request.label, .status = "cancelled", .error = "aborted"};
    }
    return run_child_agent(parent, level, child_slots, child_end, request, shared);
  };
  context->provider_ready = provider_is_configured;
  return context;
}

std::shared_ptr<const SpawnContext> root_spawn_context(std::shared_ptr<LiveRun> run,
                                                       ChildEnd child_end) {
  return spawn_context_for(std::move(run), 0, std::make_shared<std::atomic<std::uint64_t>>(0),
                           std::move(child_end));
}

ChildRunResult run_child_agent(const std::shared_ptr<LiveRun>& parent, std::uint32_t level,
                               const std::shared_ptr<std::atomic<std::uint64_t>>& child_slots,
                               const ChildEnd& child_end, const ChildRequest& request,
                               const ChildRunSettings& shared) {
  auto child = register_child(parent, request, shared);
  publish_run_event(*child, RunStarted{child->thread_id, child->run_id});
  const records::AgentRunState initial = child_state(*child, request);
  // Taken before the step can touch the repository, so that the changes recorded at the end are
  // measured from the child's start.
  auto tracker =
      capture_change_baseline(child->thread_id, child->run_id, shared.repo_path, shared.db,
                              shared.login_env ? *shared.login_env : Environment{});

  auto [sender, receiver] = new_run_event_queue();
  ReducerState reducer = init_reducer_state(initial, child, shared.db, tracker);
  // The starting state has to be flushed here, because the next line moves the reducer into the
  // pump.
  flush_run_state(reducer, true);
  // Whether the pump started is looked at only after the step; without one the child still runs
  // and its end state is built by hand.
  auto pump = spawn_event_pump(std::move(reducer), std::move(receiver));

  push_event(sender, StepStarted{.step_id = std::string(kStepId),
                                 .name = request.label,
                                 .model = request.model,
                                 .iteration = 1,
                                 .effort = request.effort,
                                 .provider = request.provider});
  // The step listens to the child's own cancel token. Its spawn context is one level deeper: a
  // child of a level 0 run gets level 1.
  StepRequest step{
      .prompt = request.prompt,
      .system_prompt = request.system_prompt,
      .model = request.model,
      .repo_root = shared.repo_path,
      .role_skills = request.skill_dirs,
      .settings = shared.settings,
      .login_env = shared.login_env,
      .db = shared.db,
      .additional_readable_folder = shared.uploads_folder,
      .read_only = shared.read_only,
      .effort = request.effort,
      .temperature = request.temperature,
      .max_iterations = request.max_iterations,
      .spawn = is_cli_provider(request.provider)
                   ? nullptr
                   : spawn_context_for(child, level + 1, child_slots, child_end),
      .cancel = child->cancel.token(),
  };
  ProviderEnd end;
  {
    // The sinks are made from the sender and die with this block, so they cannot keep the queue
    // open while the pump is awaited.
    const StepSinks sinks = make_step_sinks(sender, std::string(kStepId));
    end = run_child_step(std::move(step), sinks, request.provider);
  }
  if (end.answer) push_event(sender, OutputSet{std::string(kStepId), *end.answer});
  // The last event of the step, sent after the output. The sender is then moved into a scope that
  // ends at once, which lets the pump run dry and return its state.
  push_event(sender, StepFinished{std::string(kStepId), end.usage, end.error, !end.error});
  { RunEventSender released = std::move(sender); }

  records::AgentRunState state;
  bool pumped = false;
  if (pump) {
    try {
      state = pump->get();
      pumped = true;
    } catch (const std::exception&) {
    }
  }
  const std::int64_t now = now_millis();
  if (!pumped) {
    // This replacement has no steps, so the loops below find nothing: the provider's own answer is
    // used and no usage is reported.
    state = new_run_state(child->run_id, child->thread_id, request.label, "error");
    state.error = "child reducer task failed";
    state.ended_at = now;
    state.parent_run_id = initial.parent_run_id;
    state.spawn_label = initial.spawn_label;
    state.spawn_step_id = initial.spawn_step_id;
  }

  // Success is tested first, so a child that completes while being cancelled is still "done". An
  // error under cancellation counts as "cancelled", whatever its text says.
  const bool cancelled = child->cancelled.load() || child->cancel.cancelled();
  std::string status = !end.error ? "done" : cancelled ? "cancelled" : "error";
  // Touches the step only if the reduced state left it "running"; a step that already ended keeps
  // its status and time.
  for (auto& step : state.steps) {
    if (step.id != kStepId || step.status != "running") continue;
    step.status = status == "cancelled" ? "skipped" : status;
    step.ended_at = now;
  }
  state.status = status;
  state.active_step_id.reset();
  state.ended_at = now;
  std::string answer = end.answer.value_or("");
  const records::RunStep* sub = nullptr;
  for (const auto& step : state.steps)
    if (sub == nullptr && step.id == kStepId) sub = &step;
  // The output gathered in the state wins over the provider's text, unless it is empty or the step
  // failed.
  if (!end.error && sub != nullptr && !sub->output.empty()) answer = sub->output;
  if (status != "done") state.error = end.error;
  // Runs before the save, so that lines added to the steps' logs are part of the stored row. Runs
  // without a project skip it.
  if (child->project_id && child_end) {
    child_end(*shared.db,
              {.run_id = child->run_id,
               .status = status,
               .role = request.role,
               .output = answer,
               .project_id = *child->project_id},
              state.steps);
  }

  // A failed save turns even a "done" child into an error. Status, state and `end.error` change
  // together so that the snapshot, the closing event and the result agree.
  if (auto saved = save_run(*shared.db, state); !saved) {
    const std::string message =
        fmt::format("Child agent finished, but its terminal state could not be saved: {}",
                    saved.error().message);
    status = "error";
    state.status = status;
    state.error = message;
    end.error = message;
  }
  // Subscribers get the final state before the event that closes the run.
  publish_run_event(*child, StateSnapshot{share_run_state(state)});
  if (status == "done") {
    publish_run_event(*child, RunFinished{child->thread_id, child->run_id});
  } else {
    publish_run_event(*child,
                      RunError{child->thread_id, child->run_id, end.error.value_or(status)});
  }
  // Changes are recorded while the run is still open; finishing it comes last.
  record_run_changes(*tracker);
  finish_live_run(*child);

  std::optional<records::StepUsage> usage;
  for (const auto& step : state.steps) {
    if (step.id == kStepId) {
      usage = step.usage;
      break;
    }
  }
  return ChildRunResult{.usage = usage,
                        .label = request.label,
                        .status = status,
                        .output = std::move(answer),
                        .run_id = child->run_id,
                        .error = end.error};
}

}  // namespace vorlik::agent
