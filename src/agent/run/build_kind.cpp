#include "agent/run/flow_resolution.hpp"
#include "agent/run/run_context.hpp"
#include "agent/run/run_kind.hpp"

// A build thread runs the plan's saved flow, or a single agent made from its session, with the
// artifacts attached to the thread beside its prompt.
namespace vorlik::agent {
namespace {

Result<RunReply> build_drive(const RunDriveInput& input, const KindSession& session,
                             std::string extra, const StartRun& start) {
  return drive_flow(input, session, std::move(extra), start, FlowDrive{});
}

AfterReply build_after_reply(const KindSession&) {
  return AfterReply{};
}

}  // namespace

KindSession build_session(const RunDriveInput& input) {
  return KindSession{effective_session(input.thread, input.request_session)};
}

Result<std::string> build_extra_context(const RunDriveInput& input, const KindSession&) {
  return attached_artifacts_section(input);
}

KindRoad build_road() {
  return KindRoad{build_session, build_extra_context, build_drive, build_after_reply};
}

}  // namespace vorlik::agent
