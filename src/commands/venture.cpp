/*
 * Answers the venture commands: each handler receives arguments already read into a struct,
 * confirms that the project is a venture, calls a repository or service, and turns the result into
 * JSON. TRY ends a handler at the first failure and makes that failure the reply, so later steps
 * can rely on earlier ones. Most of the state lives in the database, while pending scorecards are
 * looked up in the command environment and document files sit under the designs folder. Two
 * commands also need the host window to show a file dialog.
 */
#include "commands/venture.hpp"

#include <array>

#include "agent/venture/next_steps.hpp"
#include "commands/venture_contract.hpp"
#include "core/json_shape.hpp"
#include "db/repos/evidence.hpp"
#include "db/repos/venture_state.hpp"
#include "services/venture_build_repo.hpp"
#include "services/venture_documents.hpp"
#include "services/venture_records.hpp"
#include "settings/app_state.hpp"

namespace vorlik::commands {
namespace {

// Borrowed from the shared state, so env.state and its db must both be set before a venture
// command runs.
db::Db& database(const CommandEnv& env) {
  return *env.state->db;
}

// A settings snapshot is taken at each call. Imported documents land beneath this folder by
// project, for example v1/venture-documents.
std::filesystem::path artifacts_root(const CommandEnv& env) {
  return settings::settings_snapshot(*env.state).designs_dir;
}

// Every venture command asks this before it looks at any other argument.
Result<void> require_venture(const CommandEnv& env, std::string_view project_id) {
  return services::require_venture_project(database(env), project_id);
}

// The dialog's answer: none when the user dismissed it, or when no window can show it.
std::optional<std::vector<std::filesystem::path>> pick(const CommandEnv& env,
                                                       const FileDialog& dialog) {
  if (!env.host) return std::nullopt;
  return env.host->pick_paths(dialog);
}

// A venture nobody has touched still gets a state here, at phase 0 with its document slots null,
// so callers need no separate case for a missing one.
Reply handle_get_venture_state(ByProjectId args, const Call&, const CommandEnv& env) {
  TRY(require_venture(env, args.project_id));
  return to_json_value(TRY(db::ensure_venture_state(database(env), args.project_id)));
}

// The steps are computed from six reads, and a failure in one of them fails the whole command, so
// a partial picture never reaches build_next_steps.
Reply handle_venture_next_steps(ByProjectId args, const Call&, const CommandEnv& env) {
  TRY(require_venture(env, args.project_id));
  db::Db& db = database(env);
  const auto state = TRY(db::ensure_venture_state(db, args.project_id));
  const auto assumptions = TRY(db::list_assumption_rows(db, args.project_id));
  const auto experiments = TRY(db::list_experiment_rows(db, args.project_id));
  const auto documents = TRY(db::list_venture_document_rows(db, args.project_id));
  const auto evidence = TRY(db::list_evidence_rows(db, args.project_id));
  const auto gates = TRY(db::list_phase_gate_rows(db, args.project_id));
  return to_json_value(agent::orchestrator::build_next_steps(state, assumptions, experiments,
                                                             documents, evidence, gates));
}

// Looks in the environment's parked scorecards and not in the database. No card for that phase is
// a success with null, and asking leaves the card parked: phase 0 can be asked again after its
// gate is decided.
Reply handle_venture_pending_scorecard(PendingScorecardArgs args, const Call&,
                                       const CommandEnv& env) {
  TRY(require_venture(env, args.project_id));
  return to_json_value(
      agent::find_pending_scorecard(env.pending_scorecards, args.project_id, args.phase));
}

// The service judges the verdict and moves the venture on: advancing from phase 7 with a null
// target leaves the current phase at 8. The reply is the recorded gate row.
Reply handle_decide_phase_gate(DecidePhaseGateArgs args, const Call&, const CommandEnv& env) {
  TRY(require_venture(env, args.project_id));
  return to_json_value(
      TRY(services::decide_phase_gate(database(env), args.project_id, args.input)));
}

Reply handle_list_phase_gates(ByProjectId args, const Call&, const CommandEnv& env) {
  TRY(require_venture(env, args.project_id));
  return to_json_value(TRY(db::list_phase_gate_rows(database(env), args.project_id)));
}

Reply handle_list_assumptions(ByProjectId args, const Call&, const CommandEnv& env) {
  TRY(require_venture(env, args.project_id));
  return to_json_value(TRY(db::list_assumption_rows(database(env), args.project_id)));
}

// The status is still plain text at this point, and the service decides whether it is acceptable.
// The project id goes along with the row id.
Reply handle_update_assumption_status(UpdateAssumptionStatusArgs args, const Call&,
                                      const CommandEnv& env) {
  TRY(require_venture(env, args.project_id));
  return to_json_value(
      TRY(services::set_assumption_status(database(env), args.project_id, args.id, args.status)));
}

Reply handle_list_experiments(ByProjectId args, const Call&, const CommandEnv& env) {
  TRY(require_venture(env, args.project_id));
  return to_json_value(TRY(db::list_experiment_rows(database(env), args.project_id)));
}

Reply handle_create_experiment(CreateExperimentArgs args, const Call&, const CommandEnv& env) {
  TRY(require_venture(env, args.project_id));
  return to_json_value(TRY(
      services::create_experiment(database(env), args.project_id, args.input.assumption_id,
                                  args.input.design_artifact_id, args.input.decided_threshold)));
}

// Status and result are both optional and are handed on as they came, so an absent one reaches the
// service as none.
Reply handle_update_experiment(UpdateExperimentArgs args, const Call&, const CommandEnv& env) {
  TRY(require_venture(env, args.project_id));
  return to_json_value(TRY(services::update_experiment(database(env), args.project_id, args.id,
                                                       args.input.status, args.input.result)));
}

Reply handle_list_evidence(ByProjectId args, const Call&, const CommandEnv& env) {
  TRY(require_venture(env, args.project_id));
  return to_json_value(TRY(db::list_evidence_rows(database(env), args.project_id)));
}

Reply handle_pick_venture_documents(PickVentureDocumentsArgs args, const Call&,
                                    const CommandEnv& env) {
  TRY(require_venture(env, args.project_id));
  // Checked before the dialog opens, so the user is not asked to choose files for a request that
  // would be refused anyway.
  if (!services::is_venture_doc_type(args.doc_type)) {
    return fail(400, "Invalid venture document type");
  }
  FileDialog dialog{.multiple = true};
  std::vector<std::string> patterns;
  // Each extension becomes a glob for the dialog's filter, such as "md" to "*.md".
  for (std::string_view extension : {"md", "markdown", "txt", "pdf", "csv", "json", "log"})
    patterns.push_back("*." + std::string(extension));
  dialog.filters.emplace_back("Founder documents", std::move(patterns));
  const auto chosen = pick(env, dialog);
  std::vector<db::VentureDocument> imported;
  // A dismissed dialog, or no host to show one, counts as an empty choice, and the command
  // succeeds with an empty list.
  for (const auto& path : chosen.value_or(std::vector<std::filesystem::path>{})) {
    // Files are imported one by one in the chosen order. The first failure ends the command: if
    // the second of three fails, the third is not tried and the reply is that failure, without the
    // document already imported.
    imported.push_back(TRY(services::import_venture_document(
        database(env), artifacts_root(env), args.project_id, path, args.doc_type)));
  }
  return to_json_value(imported);
}

Reply handle_list_venture_documents(ByProjectId args, const Call&, const CommandEnv& env) {
  TRY(require_venture(env, args.project_id));
  return to_json_value(TRY(db::list_venture_document_rows(database(env), args.project_id)));
}

Reply handle_get_venture_document_content(VentureRowArgs args, const Call&, const CommandEnv& env) {
  TRY(require_venture(env, args.project_id));
  return to_json_value(TRY(services::read_venture_document(database(env), artifacts_root(env),
                                                           settings::login_environment(*env.state),
                                                           args.project_id, args.id)));
}

// The service has no value to report, so null stands for success.
Reply handle_delete_venture_document(VentureRowArgs args, const Call&, const CommandEnv& env) {
  TRY(require_venture(env, args.project_id));
  TRY(services::delete_venture_document(database(env), artifacts_root(env), args.project_id,
                                        args.id));
  return nullptr;
}

Reply handle_pick_venture_build_repository(ByProjectId args, const Call&, const CommandEnv& env) {
  TRY(require_venture(env, args.project_id));
  const auto chosen = pick(env, FileDialog{.folders = true});
  // Cancelling is a failure here, unlike in the document picker, because the declared answer is a
  // project and there is none to give. The empty check also guards front(), which is undefined on
  // an empty vector.
  if (!chosen || chosen->empty()) return fail(400, "Build handoff cancelled");
  return to_json_value(TRY(services::attach_venture_build_repository(
      database(env), settings::login_environment(*env.state), args.project_id, chosen->front())));
}

// Pairs each handler with its declaration, from which it takes its name and types. A new command
// needs an entry here and one in kVentureContract; the two lists keep the same order.
constexpr std::array kVentureCommands{
    command<handle_get_venture_state>(contract::get_venture_state),
    command<handle_venture_next_steps>(contract::venture_next_steps),
    command<handle_venture_pending_scorecard>(contract::venture_pending_scorecard),
    command<handle_decide_phase_gate>(contract::decide_phase_gate),
    command<handle_list_phase_gates>(contract::list_phase_gates),
    command<handle_list_assumptions>(contract::list_assumptions),
    command<handle_update_assumption_status>(contract::update_assumption_status),
    command<handle_list_experiments>(contract::list_experiments),
    command<handle_create_experiment>(contract::create_experiment),
    command<handle_update_experiment>(contract::update_experiment),
    command<handle_list_evidence>(contract::list_evidence),
    command<handle_pick_venture_documents>(contract::pick_venture_documents),
    command<handle_list_venture_documents>(contract::list_venture_documents),
    command<handle_get_venture_document_content>(contract::get_venture_document_content),
    command<handle_delete_venture_document>(contract::delete_venture_document),
    command<handle_pick_venture_build_repository>(contract::pick_venture_build_repository),
};

}  // namespace

// The span views a constexpr array with static storage, so it stays valid for the life of the
// process.
std::span<const CommandSpec> venture_commands() {
  return kVentureCommands;
}

}  // namespace vorlik::commands
