/*
 * Drives a prepared run to its end and gathers what is left of it. The thread's kind supplies the
 * session, the extra text and a drive function, and that function receives a callback which sets
 * up the run's state, queue and pump and returns the event sender. Kinds that run a flow pass
 * through the shared drive, which picks the saved flow or makes one and hands its steps to the
 * orchestrator. Once the drive has returned, the pump's last state is collected and each step's
 * output is paired with its role.
 */
#include "agent/run/flow_resolution.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <future>
#include <unordered_map>

#include "agent/engine/event_pump.hpp"
#include "agent/engine/run_event_queue.hpp"
#include "agent/engine/run_records.hpp"
#include "agent/engine/run_reducer.hpp"
#include "agent/orchestrator/flow_engine.hpp"
#include "agent/providers/run_provider.hpp"
#include "agent/run/child_runs.hpp"
#include "core/time.hpp"
#include "records/role_catalogue.hpp"

namespace vorlik::agent {
namespace {

// Serves as the id of both the made flow and its only step.
constexpr std::string_view kSingleAgentId = "adhoc";
// Used only when the role has no label in the catalogue.
constexpr std::string_view kDefaultSystemPrompt =
    "You are an expert pair programmer operating directly in the repository. Understand the "
    "request, inspect the relevant code, and deliver a precise, correct, and complete result. "
    "Keep working until the task is fully done — don't stop early or hand back a partial "
    "answer.";

// Waits for the run's pump however the drive ends. When a fault unwinds through the drive, the
// run is cancelled first so its steps stop, and the pump's last save happens before anyone
// writes the crashed state.
struct PumpJoin {
  // Stays invalid until the start callback has run, so a drive that fails earlier leaves nothing
  // to wait for.
  std::future<records::AgentRunState> pump;
  std::shared_ptr<LiveRun> run;

  PumpJoin(std::shared_ptr<LiveRun> run) : run(std::move(run)) {}  // NOLINT
  PumpJoin(const PumpJoin&) = delete;
  PumpJoin& operator=(const PumpJoin&) = delete;
  ~PumpJoin() {
    // Must come before the wait, which would otherwise last as long as the steps keep going. A
    // failure returned as a value unwinds no exception, so it only waits.
    if (std::uncaught_exceptions() > 0) cancel_live_run(*run);
    if (pump.valid()) pump.wait();
  }
};

// An empty result means the catalogue does not know the role, which single_agent_flow uses to
// choose name and prompt.
std::string_view role_label(std::string_view role) {
  const auto* found = records::find_role(role);
  return found == nullptr ? std::string_view() : found->label;
}

// Without a flow the state has no steps until the kind's own turns start.
records::AgentRunState initial_state(const RunDriveInput& input, const db::Flow* flow,
                                     std::string_view title) {
  // With steps a, b and c, only c is marked final, since its id matches the last one.
  auto state = new_run_state(input.live_run->run_id, input.thread.id,
                             flow ? flow->name : std::string(title), "running");
  if (flow == nullptr) return state;
  state.flow_id = flow->id;
  for (const auto& step : flow->steps) {
    state.steps.push_back(records::RunStep{
        .id = step.id,
        .agent_name = step.name,
        .provider = step.provider,
        .model = step.model,
        .effort = step.effort,
        .title = step.name,
        .status = "pending",
        .is_final = step.id == flow->steps.back().id,
    });
  }
  return state;
}

}  // namespace

// An empty role becomes "coder". With display name "P", label "Coder" and model "m1", the step is
// called "P · Coder" and the flow "P · m1"; without a label or model the name is just "P".
db::Flow single_agent_flow(const records::SessionConfig& session) {
  const std::string_view display = provider_display_name(session.provider);
  const std::string role = session.role.empty() ? "coder" : session.role;
  const std::string_view label = role_label(role);
  const std::string now = now_timestamp();
  db::FlowStep step{
      .id = std::string(kSingleAgentId),
      .name = label.empty() ? std::string(display) : fmt::format("{} · {}", display, label),
      .provider = session.provider,
      .model = session.model,
      .effort = session.effort,
      .fast = session.fast,
      .role = role,
      .system_prompt = label.empty() ? std::string(kDefaultSystemPrompt) : std::string(),
      .max_iterations = 100,
  };
  return db::Flow{
      .id = std::string(kSingleAgentId),
      .name = session.model.empty() ? std::string(display)
                                    : fmt::format("{} · {}", display, session.model),
      .description = "Single-agent quick run",
      .steps = {std::move(step)},
      .created_at = now,
      .updated_at = now,
  };
}

Result<RunReply> drive_flow(const RunDriveInput& input, const KindSession& session,
                            std::string extra, const StartRun& start, FlowDrive how) {
  // Kept in a local because `flow` may refer to it until the call returns.
  const db::Flow made = input.flow ? db::Flow{} : single_agent_flow(session.session);
  const db::Flow& flow = input.flow ? *input.flow : made;
  std::vector<db::FlowStep> steps;
  for (const db::FlowStep* step : unique_flow_steps(std::span<const db::FlowStep>(flow.steps)))
    steps.push_back(*step);
  // Comes before the context is built, so a run whose pump cannot start ends before any step. The
  // sender then moves into the context, which dies when this function returns.
  RunEventSender events = TRY(start(&flow, flow.name));
  const orchestrator::FlowRunContext context{
      .repo_path = input.work_root,
      .repo_name = input.project.repo_name,
      .artifacts_folder = input.artifacts_dir,
      .extra_context = std::move(extra),
      .settings = input.settings,
      .uploads_folder = input.uploads_dir,
      .artifact_tool = how.artifact_tool,
      .events = std::move(events),
      .cancel = input.live_run->cancel.token(),
      .db = input.db,
      .login_env = input.login_env,
      .spawn = how.spawn ? root_spawn_context(input.live_run, std::move(how.child_end)) : nullptr,
      .run_step = input.run_step,
  };
  return orchestrator::run_flow(steps, input.prompt, input.transcript, context);
}

Result<RunDriveOutcome> resolve_and_drive_flow(RunDriveInput input) {
  // Checked before the kind is asked for anything, so a refused run gets no state, queue or pump.
  if (input.refusal) return std::unexpected(std::move(*input.refusal));
  const KindRoad& kind = *input.road;
  const KindSession session = kind.session(input);
  // A failure here returns before the callback can run, so no pump exists yet.
  std::string extra = TRY(kind.extra_context(input, session));

  // Declared before the kind's sender, so it waits for the pump only after the sender is gone.
  PumpJoin join(input.live_run);
  // Filled by the callback and read after the pump's end. If a step id occurs twice, the first
  // role is kept.
  std::unordered_map<std::string, std::string> step_roles;
  // `join` has room for one pump, so a drive should call this once. A null flow records no roles
  // and thus yields no step outputs.
  const StartRun start = [&](const db::Flow* flow,
                             std::string_view title) -> Result<RunEventSender> {
    if (flow) {
      for (const auto& step : flow->steps) step_roles.try_emplace(step.id, step.role);
    }
    records::AgentRunState state = initial_state(input, flow, title);
    auto [sender, receiver] = new_run_event_queue();
    ReducerState reducer =
        init_reducer_state(state, input.live_run, input.db, input.change_tracker);
    // Flushed before the pump takes the reducer over, so the starting state goes ahead of any
    // event.
    flush_run_state(reducer, true);
    auto pump = spawn_event_pump(std::move(reducer), std::move(receiver));
    if (!pump) return fail(500, fmt::format("run state reducer failed: {}", pump.error().message));
    join.pump = std::move(*pump);
    // The explicit move is needed because a structured binding is not moved implicitly on return.
    return std::move(sender);
  };
  RunReply reply = TRY(kind.drive(input, session, std::move(extra), start));

  // The prompt and transcript are moved out only now, since the drive reads them from `input`.
  RunDriveOutcome outcome{
      .reply = std::move(reply),
      .prompt = std::move(input.prompt),
      .transcript = std::move(input.transcript),
      .title_task = std::move(input.title_task),
      .after_reply = kind.after_reply(session),
  };
  try {
    // Taking the state empties the future, so the destructor of `join` has nothing left to wait
    // for. An exception from the pump surfaces here.
    outcome.state = join.pump.get();
  } catch (const std::exception& error) {
    return fail(500, fmt::format("run state reducer failed: {}", error.what()));
  }
  // Steps whose id is not in the flow passed to the callback are left out.
  for (const auto& step : outcome.state.steps) {
    const auto role = step_roles.find(step.id);
    if (role != step_roles.end())
      outcome.step_outputs.push_back({step.id, role->second, step.output});
  }
  return outcome;
}

}  // namespace vorlik::agent
