#include "agent/run/flow_resolution.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <future>
#include <unordered_set>

#include "agent/engine/event_pump.hpp"
#include "agent/engine/run_event_queue.hpp"
#include "agent/engine/run_records.hpp"
#include "agent/engine/run_reducer.hpp"
#include "agent/orchestrator/flow_engine.hpp"
#include "agent/providers/run_provider.hpp"
#include "agent/run/child_runs.hpp"
#include "agent/venture/founder_context.hpp"
#include "agent/venture/founder_routing.hpp"
#include "agent/venture/product_design.hpp"
#include "core/time.hpp"
#include "db/repos/artifacts.hpp"
#include "records/role_catalogue.hpp"
#include "services/artifacts_prompt.hpp"
#include "services/artifacts_store.hpp"

namespace vorlik::agent {
namespace {

constexpr std::string_view kSingleAgentId = "adhoc";
constexpr std::string_view kDefaultSystemPrompt =
    "You are an expert pair programmer operating directly in the repository. Understand the "
    "request, inspect the relevant code, and deliver a precise, correct, and complete result. "
    "Keep working until the task is fully done — don't stop early or hand back a partial "
    "answer.";
constexpr std::string_view kAttachedIntro =
    "The user attached these artifacts from prior work. Treat briefs, memos, research, plans, "
    "PRDs, specs, and prompts as decision/scope sources; prototypes and images as visual "
    "references; documents/links as supporting context; and arbitrary files according to their "
    "filename and format.";
constexpr std::string_view kWorkspaceText =
    "# Project artifacts\nYou can save durable results from this conversation as project-linked "
    "artifacts. Use the `create_artifact` tool when available. Artifacts are not limited to "
    "Markdown: use `file` with a safe `filename` plus either `content` for any text format (HTML, "
    "JSON, CSV, XML, source code, plain text, and so on) or `data_base64` for any binary format "
    "(PDF, DOCX, XLSX, PPTX, PNG, ZIP, and so on). Semantic Markdown kinds (`prompt`, `document`, "
    "`brief`, `memo`, `research`, `plan`, `prd`), links, and SVG images remain available. "
    "Founder-role deliverables must use their role-specific kind and a stable slug so later runs "
    "revise the canonical document instead of creating duplicates.\n\nIf `create_artifact` is "
    "unavailable, append one fenced `vorlik-artifact` JSON block per artifact to the end of your "
    "response using the same fields. Vorlik removes the block and saves it after the run. The "
    "artifact workspace is {}.\n\nExisting project artifacts:\n{}";

using Fail = std::unexpected<std::string>;

constexpr std::string_view kProductDesignFlowName = "Product Design";

// Waits for the run's pump however the drive ends. When a fault unwinds through the drive, the
// run is cancelled first so its steps stop, and the pump's last save happens before anyone
// writes the crashed state.
struct PumpJoin {
  std::future<records::AgentRunState> pump;
  std::shared_ptr<LiveRun> run;

  PumpJoin(std::shared_ptr<LiveRun> run) : run(std::move(run)) {}  // NOLINT
  PumpJoin(const PumpJoin&) = delete;
  PumpJoin& operator=(const PumpJoin&) = delete;
  ~PumpJoin() {
    if (std::uncaught_exceptions() > 0) cancel_live_run(*run);
    if (pump.valid()) pump.wait();
  }
};

void append_piece(std::string& text, std::string_view piece) {
  if (!text.empty()) text += "\n\n";
  text += piece;
}

std::string_view role_label(std::string_view role) {
  const auto* found = records::find_role(role);
  return found == nullptr ? std::string_view() : found->label;
}

Expected<std::string, std::string> attached_artifacts_section(const RunDriveInput& input) {
  auto rows = db::list_thread_artifact_rows(*input.db, input.thread.id);
  if (!rows) return Fail(rows.error().message);
  if (rows->empty()) return std::string();
  std::vector<std::string> blocks;
  for (const auto& artifact : *rows) {
    auto block = services::render_attached_artifact(input.settings->designs_dir, artifact);
    if (!block) return Fail(block.error().message);
    blocks.push_back(std::move(*block));
  }
  return fmt::format("# Attached project artifacts\n{}\n\n{}", kAttachedIntro,
                     fmt::join(blocks, "\n\n"));
}

Expected<std::string, std::string> workspace_section(const RunDriveInput& input) {
  const auto& root = input.settings->designs_dir;
  auto folder = services::ensure_artifacts_dir(root, input.project.id);
  if (!folder) return Fail(folder.error().message);
  auto scanned = services::scan_artifact_files(root, input.project.id);
  if (!scanned) return Fail(scanned.error().message);
  std::ranges::sort(*scanned, [](const auto& a, const auto& b) {
    return std::tie(a.kind, a.slug) < std::tie(b.kind, b.slug);
  });
  std::vector<std::string> lines;
  for (const auto& artifact : *scanned)
    lines.push_back(fmt::format("- {}: {}", artifact.kind, artifact.slug));
  const std::string list = lines.empty() ? "None yet." : fmt::format("{}", fmt::join(lines, "\n"));
  return fmt::format(fmt::runtime(kWorkspaceText), folder->string(), list);
}

// Without a flow (product design) the state has no steps until the persona turns start.
records::AgentRunState initial_state(const RunDriveInput& input, const db::Flow* flow) {
  auto state = new_run_state(input.live_run->run_id, input.thread.id,
                             flow ? flow->name : std::string(kProductDesignFlowName), "running");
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

orchestrator::DiscoveryTurnInputs discovery_inputs(const RunDriveInput& input,
                                                   const records::SessionConfig& session,
                                                   RunEventSender events) {
  return orchestrator::DiscoveryTurnInputs{
      .project_id = input.project.id,
      .repo_path = input.work_root,
      .repo_name = input.project.repo_name,
      .workspace = input.artifacts_dir,
      .message = input.prompt,
      .conversation = input.transcript,
      .persona = input.persona,
      .session = session,
      .settings = input.settings,
      .db = input.db,
      .login_env = input.login_env,
      .events = std::move(events),
      .cancel = input.live_run->cancel.token(),
      .uploads_folder = input.uploads_dir,
      .run_step = input.run_step,
  };
}

}  // namespace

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

Expected<RunDriveOutcome, std::string> resolve_and_drive_flow(RunDriveInput input) {
  if (input.refusal) return Fail(std::move(*input.refusal));
  const bool product_design = input.thread.kind == "product-design";
  const bool founder_thread = input.thread.kind == "founder";
  const bool assistant = is_assistant_thread(input.thread);

  records::SessionConfig session = effective_session(input.thread, input.request_session);
  std::vector<std::string> specialists;
  if (founder_thread &&
      (session.role == "founder-router" || !records::is_founder_role(session.role))) {
    FounderRoute route = route_founder_role(FounderRouteInput{
        .prompt = input.prompt,
        .session = session,
        .settings = input.settings,
        .db = input.db,
        .work_root = input.work_root,
        .login_env = input.login_env,
        .cancel = input.live_run->cancel.token(),
        .run_step = input.run_step,
    });
    session.role = std::move(route.primary);
    specialists = std::move(route.specialists);
  }
  const bool founder_role = records::is_founder_role(session.role);

  std::optional<db::Flow> flow;
  std::vector<db::FlowStep> steps;
  if (!product_design) {
    flow = input.flow ? std::move(*input.flow) : single_agent_flow(session);
    for (const db::FlowStep* step : unique_flow_steps(std::span<const db::FlowStep>(flow->steps)))
      steps.push_back(*step);
  }

  // Built for product design too, where a failure still ends the run, but the persona turns
  // make their own context and are not handed it.
  std::string extra;
  if (!product_design) {
    auto attached = attached_artifacts_section(input);
    if (!attached) return Fail(std::move(attached).error());
    extra = std::move(*attached);
  }
  if (assistant || founder_role) {
    auto workspace = workspace_section(input);
    if (!workspace) return Fail(std::move(workspace).error());
    append_piece(extra, *workspace);
  }
  if (founder_role) {
    auto founder = orchestrator::append_founder_context(
        extra, *input.db, input.settings->designs_dir, input.project.id, specialists);
    if (!founder) return Fail(std::move(founder).error().message);
  }

  std::unordered_set<std::string> founder_steps;
  if (flow) {
    for (const auto& step : flow->steps)
      if (records::is_founder_role(step.role)) founder_steps.insert(step.id);
  }
  records::AgentRunState state = initial_state(input, flow ? &*flow : nullptr);

  // Declared before the queue's sender, so it waits for the pump only after the sender is gone.
  PumpJoin join(input.live_run);
  RunReply reply;
  {
    auto [sender, receiver] = new_run_event_queue();
    ReducerState reducer =
        init_reducer_state(state, input.live_run, input.db, input.change_tracker);
    flush_run_state(reducer, true);
    auto pump = spawn_event_pump(std::move(reducer), std::move(receiver));
    if (!pump) return Fail(fmt::format("run state reducer failed: {}", pump.error().message));
    join.pump = std::move(*pump);
    if (product_design) {
      reply = orchestrator::run_product_design_turn(
          discovery_inputs(input, session, std::move(sender)));
    } else {
      const orchestrator::FlowRunContext context{
          .repo_path = input.work_root,
          .repo_name = input.project.repo_name,
          .artifacts_folder = input.artifacts_dir,
          .extra_context = extra,
          .settings = input.settings,
          .uploads_folder = input.uploads_dir,
          .artifact_tool = assistant || founder_role,
          .events = std::move(sender),
          .cancel = input.live_run->cancel.token(),
          .db = input.db,
          .login_env = input.login_env,
          .spawn = assistant ? nullptr : root_spawn_context(input.live_run),
          .run_step = input.run_step,
      };
      reply = orchestrator::run_flow(steps, input.prompt, input.transcript, context);
    }
  }

  RunDriveOutcome outcome{
      .reply = std::move(reply),
      .prompt = std::move(input.prompt),
      .transcript = std::move(input.transcript),
      .title_task = std::move(input.title_task),
      .founder_role = founder_role,
  };
  try {
    outcome.state = join.pump.get();
  } catch (const std::exception& error) {
    return Fail(fmt::format("run state reducer failed: {}", error.what()));
  }
  for (const auto& step : outcome.state.steps)
    if (founder_steps.contains(step.id)) outcome.founder_outputs.push_back({step.id, step.output});
  return outcome;
}

}  // namespace vorlik::agent
