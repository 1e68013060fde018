/*
 * Builds the set of roads that runs travel by, one for each kind of thread, and decides where the
 * venture's work joins in. On the build road the session's role is tested while context is
 * gathered, when the run is driven and again once the reply is in, so a session outside a founder
 * role takes the same road without the venture's additions. Reporting goes by the role of each
 * step instead, which is why the chat road reports too. The roads carry copies of the `pending`
 * handle, and scorecards are parked through it.
 */
#include "agent/venture/venture_roads.hpp"

#include "agent/run/run_context.hpp"
#include "agent/venture/founder_context.hpp"
#include "agent/venture/founder_outputs.hpp"
#include "agent/venture/reply_outputs.hpp"
#include "records/role_catalogue.hpp"

namespace vorlik::agent {
namespace {

bool in_founder_role(const KindSession& session) {
  return records::is_founder_role(session.session.role);
}

// The handle is taken by value because the returned closure outlives this call. Copies have to go
// on sharing one store, since a scorecard parked here is looked up through the caller's own
// handle.
KeepOutputs report_founder_outputs(PendingScorecards pending) {
  return [pending = std::move(pending)](
             db::Db& db, const std::string& project_id, const std::string& run_id,
             const std::vector<RoleOutput>& outputs, std::vector<records::RunStep>& steps) {
    std::vector<orchestrator::StepOutput> founder;
    // The filter looks at the role of the step, not of the session, so a founder-role step inside
    // any other run still reports.
    for (const RoleOutput& output : outputs)
      if (records::is_founder_role(output.role)) founder.push_back({output.step_id, output.text});
    return orchestrator::apply_founder_outputs(db, project_id, run_id, founder, steps, pending);
  };
}

std::optional<std::string> fill_venture_slots(
    db::Db& db, const std::string& project_id,
    const std::vector<services::RunArtifactRecord>& artifacts) {
  std::vector<orchestrator::WrittenArtifact> written;
  for (const auto& artifact : artifacts) written.push_back({artifact.kind, artifact.slug});
  return orchestrator::sync_canonical_slots(db, project_id, written);
}

Result<std::string> founder_role_extra_context(const RunDriveInput& input,
                                               const KindSession& session) {
  std::string text = TRY(build_extra_context(input, session));
  // The sections go after the general context, and a failure in either part ends the run's
  // preparation with that error.
  TRY(append_founder_role_sections(text, input, session));
  return text;
}

Result<RunReply> founder_role_drive(const RunDriveInput& input, const KindSession& session,
                                    std::string extra, const StartRun& start) {
  // Child outputs are handed on whatever the session's role; the artifact tool is offered in a
  // founder role alone.
  return drive_flow(input, session, std::move(extra), start,
                    FlowDrive{.artifact_tool = in_founder_role(session),
                              .child_end = orchestrator::persist_child_outputs});
}

}  // namespace

Result<void> append_founder_role_sections(std::string& text, const RunDriveInput& input,
                                          const KindSession& session) {
  if (!in_founder_role(session)) return {};
  // Fetched before anything is appended, so a failure here leaves `text` as it came.
  const std::string workspace = TRY(workspace_section(input));
  append_piece(text, workspace);
  return orchestrator::append_founder_context(text, *input.db, input.settings->designs_dir,
                                              input.project.id, session.specialists);
}

AfterReply founder_role_after_reply(const KindSession& session, const PendingScorecards& pending) {
  AfterReply after{.keep_outputs = report_founder_outputs(pending)};
  if (in_founder_role(session)) {
    after.store_reply = save_reply_artifacts;
    after.keep_artifacts = fill_venture_slots;
  }
  return after;
}

KindRoad founder_role_build_road(const PendingScorecards& pending) {
  return KindRoad{
      build_session, founder_role_extra_context, founder_role_drive,
      [pending](const KindSession& session) { return founder_role_after_reply(session, pending); }};
}

KindRoads venture_kind_roads(const PendingScorecards& pending) {
  // The assistant's replies lose their machine blocks too; its own role reports nothing.
  KindRoad chat = chat_road();
  // The session is ignored, and `keep_artifacts` stays unset: a chat reply has its blocks saved
  // and stripped but fills no venture slots.
  chat.after_reply = [pending](const KindSession&) {
    return AfterReply{.keep_outputs = report_founder_outputs(pending),
                      .store_reply = save_reply_artifacts};
  };
  return KindRoads{
      .build = std::make_shared<const KindRoad>(founder_role_build_road(pending)),
      .chat = std::make_shared<const KindRoad>(std::move(chat)),
      .others = {{db::ThreadKind::founder, std::make_shared<const KindRoad>(founder_road(pending))},
                 {db::ThreadKind::product_design,
                  std::make_shared<const KindRoad>(product_design_road(pending))}},
  };
}

}  // namespace vorlik::agent
