#include "agent/run/flow_resolution.hpp"
#include "agent/run/run_context.hpp"
#include "agent/run/run_kind.hpp"
#include "agent/tools/artifact_tool.hpp"

// A chat thread is the assistant's: a single agent in the assistant role, whatever role a request
// names, that saves its results as the project's artifacts and starts no child runs.
namespace vorlik::agent {
namespace {

constexpr std::string_view kAssistantRole = "assistant";

KindSession chat_session(const RunDriveInput& input) {
  records::SessionConfig session = effective_session(input.thread, input.request_session);
  session.role = kAssistantRole;
  return KindSession{std::move(session)};
}

Result<std::string> chat_extra_context(const RunDriveInput& input, const KindSession&) {
  std::string text = TRY(attached_artifacts_section(input));
  const std::string workspace = TRY(workspace_section(input));
  append_piece(text, workspace);
  return text;
}

Result<RunReply> chat_drive(const RunDriveInput& input, const KindSession& session,
                            std::string extra, const StartRun& start) {
  return drive_flow(input, session, std::move(extra), start,
                    FlowDrive{.artifact_tool = true, .spawn = false});
}

AfterReply chat_after_reply(const KindSession&) {
  return AfterReply{.store_reply = tools::save_artifact_blocks};
}

}  // namespace

KindRoad chat_road() {
  KindRoad road{chat_session, chat_extra_context, chat_drive, chat_after_reply};
  road.runs_saved_flows = false;
  return road;
}

}  // namespace vorlik::agent
