#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/engine/run_event_queue.hpp"
#include "agent/orchestrator/flow_engine.hpp"
#include "agent/run/child_runs.hpp"
#include "core/error.hpp"
#include "db/db.hpp"
#include "db/repos/flows_definition.hpp"
#include "db/repos/threads.hpp"
#include "records/run_state.hpp"
#include "records/session_settings.hpp"
#include "services/artifacts_versions.hpp"

// The seam between the run road and the kinds of thread. The road asks a kind four things only:
// the session its message runs with, the text every step receives beside its prompt, how it
// drives the run, and what the run does with the reply. The road knows only the build and chat
// kinds; the others reach it as data, in the table whoever starts the run hands it.
namespace vorlik::agent {

struct RunDriveInput;

// The run's answer, or what ended it.
using RunReply = Result<std::string>;

// The session a kind settled for one message.
struct KindSession {
  records::SessionConfig session;
  // Roles the turn also spans, beside the session's own.
  std::vector<std::string> specialists;
};

// The final output of one step of the flow that ran, with the role it worked in.
struct RoleOutput {
  std::string step_id;
  std::string role;
  std::string text;
};

// What a finished run's steps replied, handed to the kind before anything else of the run's end.
// The kind may note on a step's logs what it made of its output; a failure text turns the run's
// reply into that failure.
using KeepOutputs = std::function<std::optional<std::string>(
    db::Db& db, const std::string& project_id, const std::string& run_id,
    const std::vector<RoleOutput>& outputs, std::vector<records::RunStep>& steps)>;

// The reply of a finished run turned into the answer that is stored.
using StoreReply = std::function<std::string(const std::filesystem::path& artifacts_dir,
                                             std::string_view reply, std::stop_token cancel)>;

// The artifacts a finished run wrote, handed to the kind once their versions are recorded; a
// failure text turns the run's reply into that failure.
using KeepArtifacts = std::function<std::optional<std::string>(
    db::Db& db, const std::string& project_id,
    const std::vector<services::RunArtifactRecord>& artifacts)>;

// What the run does with a reply beyond storing it: each part the kind leaves empty is skipped.
struct AfterReply {
  KeepOutputs keep_outputs;
  StoreReply store_reply;
  KeepArtifacts keep_artifacts;
};

// Starts the run's state, queue and pump for what the kind runs (a flow, or none and a state
// named `title`) and gives the kind its producer on the queue; fails when the pump cannot start.
using StartRun =
    std::function<Result<RunEventSender>(const db::Flow* flow, std::string_view title)>;

// What one kind answers. A failure of `extra_context` or of `drive` means the run could not
// start: nothing of it exists beyond what the caller made.
struct KindRoad {
  std::function<KindSession(const RunDriveInput& input)> session;
  std::function<Result<std::string>(const RunDriveInput& input, const KindSession& session)>
      extra_context;
  // Decides what runs, starts it through `start` and runs it to its reply.
  std::function<Result<RunReply>(const RunDriveInput& input, const KindSession& session,
                                 std::string extra, const StartRun& start)>
      drive;
  std::function<AfterReply(const KindSession& session)> after_reply;
  // Whether the drive runs the saved flow a message names, which admission then reads.
  bool runs_saved_flows = true;
};

using SharedRoad = std::shared_ptr<const KindRoad>;

KindRoad build_road();
KindRoad chat_road();

// The road each kind of thread takes. A build thread that is the assistant's takes the chat road;
// a kind of thread with no road of its own the build road.
struct KindRoads {
  SharedRoad build = std::make_shared<const KindRoad>(build_road());
  SharedRoad chat = std::make_shared<const KindRoad>(chat_road());
  std::map<db::ThreadKind, SharedRoad> others;
};

SharedRoad road_for(const KindRoads& roads, const db::Thread& thread);

// The drive of the kinds that run a flow: the plan's saved flow, else a single agent made from
// the session, with the artifact tool when `artifact_tool` and child runs when `spawn`, each
// finished child handed to `child_end`.
struct FlowDrive {
  bool artifact_tool = false;
  bool spawn = true;
  ChildEnd child_end;
};
Result<RunReply> drive_flow(const RunDriveInput& input, const KindSession& session,
                            std::string extra, const StartRun& start, FlowDrive how);

// The build kind's text beside the prompt: the artifacts attached to the thread.
Result<std::string> build_extra_context(const RunDriveInput& input, const KindSession& session);

// The session in force for the message, as the build kind takes it.
KindSession build_session(const RunDriveInput& input);

}  // namespace vorlik::agent
