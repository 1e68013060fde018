#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/run/run_kind.hpp"
#include "core/error.hpp"
#include "db/db.hpp"
#include "db/repos/flows_definition.hpp"
#include "db/repos/projects.hpp"
#include "db/repos/threads.hpp"
#include "records/session_settings.hpp"
#include "settings/settings.hpp"

// What a message runs, decided once when it is admitted and handed to the run's task.
namespace vorlik::agent {

// What a run request carries beyond its channel.
struct RunRequest {
  std::string thread_id;
  std::string prompt;
  std::optional<std::string> message_id;
  std::vector<std::string> attachments;
  std::optional<std::string> flow_id;
  std::optional<records::SessionConfig> session;
  std::optional<std::string> persona;
};

struct RunPlan {
  db::Thread thread;
  db::Project project;
  // The road of the thread's kind.
  SharedRoad road = std::make_shared<const KindRoad>(build_road());
  // The saved flow the message runs; none when a single agent made from the session runs, or
  // the kind runs no saved flow.
  std::optional<db::Flow> flow;
  // Why the run cannot start (its flow gone or empty, a provider not set up). The run reports
  // it itself, once the user's message is stored.
  std::optional<AppError> refusal;
};

// The plan of a message to the thread: its thread and project rows ("Thread not found",
// "Project not found", 404), the road of its kind among `roads` and the saved flow it runs.
Result<RunPlan> plan_run(db::Db& db, const RunRequest& request, const KindRoads& roads);

// The plan of a message to `thread` of `project`: the road of its kind, and the saved flow it
// runs, read once.
Result<RunPlan> plan_for_thread(db::Db& db, db::Thread thread, db::Project project,
                                const RunRequest& request, const KindRoads& roads);

// Refuses the plan when a provider its steps need is not set up, naming each once in step
// order; a plan refused already keeps its reason.
void check_run_providers(RunPlan& plan, const RunRequest& request,
                         const settings::EffectiveSettings& settings);

// Whether the run will speak to ChatGPT with the signed-in account, so its tokens must be fresh:
// by the session in force for kinds without a saved flow and single agents, else by the flow.
bool run_uses_chatgpt(const RunPlan& plan, const RunRequest& request);

// The settings in force for a message: the request's, else the thread's, else Claude Code as
// coder. A kind may change its role.
records::SessionConfig effective_session(const db::Thread& thread,
                                         const std::optional<records::SessionConfig>& requested);

// The flow id a request runs: its own, else (only without a session of its own) the thread's.
std::optional<std::string> requested_flow_id(const db::Thread& thread,
                                             const std::optional<std::string>& request_flow_id,
                                             bool request_has_session);

}  // namespace vorlik::agent
