#include "agent/run/flow_resolution.hpp"
#include "agent/run/run_context.hpp"
#include "agent/run/run_kind.hpp"

// A build thread runs the plan's saved flow, or a single agent made from its session. A session in
// a founder role brings the venture's workspace, context and outputs along.
namespace vorlik::agent {
namespace {

KindSession build_session(const RunDriveInput& input) {
  return kind_session(effective_session(input.thread, input.request_session));
}

}  // namespace

Expected<std::string, std::string> build_extra_context(const RunDriveInput& input,
                                                       const KindSession& session) {
  std::string text = TRY(attached_artifacts_section(input));
  TRY(append_founder_role_sections(text, input, session));
  return text;
}

Expected<RunReply, std::string> build_drive(const RunDriveInput& input, const KindSession& session,
                                            std::string extra, const StartRun& start) {
  return drive_flow(input, session, std::move(extra), start,
                    FlowDrive{.artifact_tool = session.founder_role});
}

const KindRoad kBuildRoad{build_session, build_extra_context, build_drive,
                          founder_role_after_reply};

}  // namespace vorlik::agent
