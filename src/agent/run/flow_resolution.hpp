#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/changes/change_tracker.hpp"
#include "agent/engine/live_run.hpp"
#include "agent/orchestrator/flow_engine.hpp"
#include "agent/run/run_kind.hpp"
#include "agent/run/run_plan.hpp"
#include "core/error.hpp"
#include "core/process.hpp"
#include "db/db.hpp"
#include "db/repos/flows_definition.hpp"
#include "db/repos/projects.hpp"
#include "db/repos/threads.hpp"
#include "records/run_state.hpp"
#include "records/session_settings.hpp"
#include "settings/settings.hpp"

namespace vorlik::agent {

// The first title attempt of a run; nobody waits for it but the follow-up attempt.
using TitleTask = std::shared_future<void>;

// Everything the run has prepared when it decides what runs for the message.
struct RunDriveInput {
  std::string prompt;
  std::string transcript;
  db::Thread thread;
  // The road of the kind the admission found the thread to be.
  SharedRoad road;
  std::optional<records::SessionConfig> request_session;
  // The saved flow the admission found for the message, and why it refused the run.
  std::optional<db::Flow> flow;
  std::optional<AppError> refusal;
  settings::SettingsSnapshot settings = settings::empty_settings_snapshot();
  std::shared_ptr<db::Db> db;
  std::shared_ptr<const Environment> login_env;
  std::filesystem::path work_root;
  std::shared_ptr<LiveRun> live_run;
  db::Project project;
  std::shared_ptr<ChangeTracker> change_tracker;
  std::filesystem::path uploads_dir;
  std::filesystem::path artifacts_dir;
  std::optional<std::string> persona;
  TitleTask title_task;
  // How every step of the run reaches its provider.
  orchestrator::StepRunner run_step;
};

struct RunDriveOutcome {
  records::AgentRunState state;
  RunReply reply;
  std::string prompt;
  std::string transcript;
  TitleTask title_task;
  // The outputs of the steps of the flow that ran, in the state's order.
  std::vector<RoleOutput> step_outputs;
  // What the thread's kind does with the reply.
  AfterReply after_reply;
};

// Ends at the plan's refusal; otherwise asks the thread's kind for its session and the text beside
// the prompt, lets it decide what runs (the saved flow of the plan, a single agent made from the
// session, or turns of its own without a flow) and drive it to its end, and waits for the run's
// last state. A failure means nothing of the run exists yet beyond what the caller made.
Result<RunDriveOutcome> resolve_and_drive_flow(RunDriveInput input);

// The flow made on the spot when no saved flow runs.
db::Flow single_agent_flow(const records::SessionConfig& session);

}  // namespace vorlik::agent
