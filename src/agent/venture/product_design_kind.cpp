#include "agent/venture/product_design.hpp"
#include "agent/venture/venture_roads.hpp"

// A product-design thread runs no flow: a product specialist, a UI designer or both answer its
// message, one model turn each, and build their own context.
namespace vorlik::agent {
namespace {

constexpr std::string_view kProductDesignTitle = "Product Design";

// Built as for a build thread but never handed on, so a session in a founder role still ends the
// run when its venture's context cannot be read.
Result<std::string> product_design_extra_context(const RunDriveInput& input,
                                                 const KindSession& session) {
  std::string text;
  TRY(append_founder_role_sections(text, input, session));
  return text;
}

Result<RunReply> product_design_drive(const RunDriveInput& input, const KindSession& session,
                                      std::string, const StartRun& start) {
  RunEventSender events = TRY(start(nullptr, kProductDesignTitle));
  return orchestrator::run_product_design_turn(orchestrator::DiscoveryTurnInputs{
      .project_id = input.project.id,
      .repo_path = input.work_root,
      .repo_name = input.project.repo_name,
      .workspace = input.artifacts_dir,
      .message = input.prompt,
      .conversation = input.transcript,
      .persona = input.persona,
      .session = session.session,
      .settings = input.settings,
      .db = input.db,
      .login_env = input.login_env,
      .events = std::move(events),
      .cancel = input.live_run->cancel.token(),
      .uploads_folder = input.uploads_dir,
      .run_step = input.run_step,
  });
}

}  // namespace

KindRoad product_design_road(const PendingScorecards& pending) {
  KindRoad road{
      build_session, product_design_extra_context, product_design_drive,
      [pending](const KindSession& session) { return founder_role_after_reply(session, pending); }};
  road.runs_saved_flows = false;
  return road;
}

}  // namespace vorlik::agent
