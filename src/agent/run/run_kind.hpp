#pragma once

#include <functional>
#include <string>
#include <vector>

#include "agent/engine/run_event_queue.hpp"
#include "agent/run/run_plan.hpp"
#include "core/expected.hpp"
#include "db/repos/flows_definition.hpp"
#include "records/session_settings.hpp"

// The seam between the run road and the kinds of thread. The road asks a kind four things only:
// the session its message runs with, the text every step receives beside its prompt, how it
// drives the run, and what the run does with the reply; each kind answers in its own file.
namespace vorlik::agent {

struct RunDriveInput;

// The run's answer, or the text of what ended it.
using RunReply = Expected<std::string, std::string>;

// The session a kind settled for one message.
struct KindSession {
  records::SessionConfig session;
  // Founder roles the turn also spans, beside the session's own.
  std::vector<std::string> specialists;
  // The session's role is a founder role, so the venture's context and outputs come with it.
  bool founder_role = false;
};

// What the run does with a reply beyond storing it.
struct AfterReply {
  // Artifact blocks are saved and taken out of the reply.
  bool saves_reply_artifacts = false;
  // The run's artifacts that are founder deliverables fill the venture's document slots.
  bool syncs_venture_slots = false;

  friend bool operator==(const AfterReply&, const AfterReply&) = default;
};

// Starts the run's state, queue and pump for what the kind runs (a flow, or none) and gives the
// kind its producer on the queue; fails when the pump cannot start.
using StartRun = std::function<Expected<RunEventSender, std::string>(const db::Flow* flow)>;

// What one kind answers. A failure text of `extra_context` or of `drive` means the run could not
// start: nothing of it exists beyond what the caller made.
struct KindRoad {
  KindSession (*session)(const RunDriveInput& input);
  Expected<std::string, std::string> (*extra_context)(const RunDriveInput& input,
                                                      const KindSession& session);
  // Decides what runs, starts it through `start` and runs it to its reply.
  Expected<RunReply, std::string> (*drive)(const RunDriveInput& input, const KindSession& session,
                                           std::string extra, const StartRun& start);
  AfterReply (*after_reply)(const KindSession& session);
};

extern const KindRoad kBuildRoad;
extern const KindRoad kChatRoad;
extern const KindRoad kFounderRoad;
extern const KindRoad kProductDesignRoad;

const KindRoad& kind_road(RunKind kind);

// The session as it stands, its founder-role flag read from its role.
KindSession kind_session(records::SessionConfig session, std::vector<std::string> specialists = {});

// The drive of the kinds that run a flow: the plan's saved flow, else a single agent made from
// the session, with the artifact tool when `artifact_tool` and child runs when `spawn`.
struct FlowDrive {
  bool artifact_tool = false;
  bool spawn = true;
};
Expected<RunReply, std::string> drive_flow(const RunDriveInput& input, const KindSession& session,
                                           std::string extra, const StartRun& start, FlowDrive how);

// The build kind's text beside the prompt and its drive, which a founder thread shares once its
// message has a founder role.
Expected<std::string, std::string> build_extra_context(const RunDriveInput& input,
                                                       const KindSession& session);
Expected<RunReply, std::string> build_drive(const RunDriveInput& input, const KindSession& session,
                                            std::string extra, const StartRun& start);

// What a run in a founder role does with its reply: nothing otherwise.
AfterReply founder_role_after_reply(const KindSession& session);

}  // namespace vorlik::agent
