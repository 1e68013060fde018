/*
 * Describes the venture commands as callers see them: argument structs, tables that map JSON keys
 * to their members, and declarations that tie a command name to its argument and answer types.
 * Reading goes from the outer arguments inward, so a nested `input` object is filled through the
 * table of its own type. The tables settle shape only; whether a status, verdict or document type
 * is a known one is decided later, when the command runs. The handlers are bound to these same
 * declarations, which keeps names and types in one place.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/venture/next_steps.hpp"
#include "agent/venture/pending_scorecards.hpp"
#include "commands/declaration.hpp"
#include "db/repos/assumptions.hpp"
#include "db/repos/evidence.hpp"
#include "db/repos/experiments.hpp"
#include "db/repos/phase_gates.hpp"
#include "db/repos/projects.hpp"
#include "db/repos/venture_documents.hpp"
#include "db/repos/venture_state.hpp"
#include "services/venture_documents.hpp"
#include "services/venture_records.hpp"

// Every venture command takes `projectId` and checks, before anything else, that it names a
// venture project; the shapes below are refused earlier, while the arguments are read.
namespace vorlik::commands {

// One row of the venture's, named by `id`.
struct VentureRowArgs {
  std::string project_id;
  std::string id;
};

// A whole number is accepted whether or not such a phase exists: -1 is answered with null like a
// phase without a card, while the text "0" is refused during reading.
struct PendingScorecardArgs {
  std::string project_id;
  std::int64_t phase = 0;
};

// The verdict is one of the gate verdicts' wire names, checked by the command.
struct DecidePhaseGateArgs {
  std::string project_id;
  services::GateDecision input;
};

// The status is read as free text, so an unknown word such as "no" passes this stage and reaches
// the command.
struct UpdateAssumptionStatusArgs {
  std::string project_id;
  std::string id;
  std::string status;
};

// The two ids may be left out, so an experiment can be described by its threshold alone. An empty
// threshold still has the right shape.
struct CreateExperimentInput {
  std::optional<std::string> assumption_id;
  std::optional<std::string> design_artifact_id;
  std::string decided_threshold;
};

// The project stays outside `input`, so the venture check needs nothing from the nested object.
struct CreateExperimentArgs {
  std::string project_id;
  CreateExperimentInput input;
};

// Both members are optional, so an empty object is a well-formed update.
struct UpdateExperimentInput {
  std::optional<std::string> status;
  std::optional<std::string> result;
};

struct UpdateExperimentArgs {
  std::string project_id;
  std::string id;
  UpdateExperimentInput input;
};

// The type is kept as text and checked by the command, which answers status 400 to one it does not
// know, such as "Deck".
struct PickVentureDocumentsArgs {
  std::string project_id;
  std::string doc_type;
};

}  // namespace vorlik::commands

namespace vorlik {

// These tables leave vorlik::commands because a template can be specialised only in a namespace
// that encloses it. The keys are what callers send, so changing one breaks them even though the
// C++ members stay the same.
template <>
struct JsonInput<commands::VentureRowArgs> {
  static constexpr std::string_view name = "VentureRowArgs";
  static constexpr auto fields = std::tuple{
      input_field("projectId", &commands::VentureRowArgs::project_id),
      input_field("id", &commands::VentureRowArgs::id),
  };
};

template <>
struct JsonInput<commands::PendingScorecardArgs> {
  static constexpr std::string_view name = "PendingScorecardArgs";
  static constexpr auto fields = std::tuple{
      input_field("projectId", &commands::PendingScorecardArgs::project_id),
      input_field("phase", &commands::PendingScorecardArgs::phase),
  };
};

template <>
struct JsonInput<services::GateDecision> {
  using I = services::GateDecision;
  // The name given here differs from the C++ type's own, GateDecision.
  static constexpr std::string_view name = "GateDecisionInput";
  // A decision may omit `recommendation`, which then takes its default, and may omit `targetPhase`
  // too: phase, verdict and rationale are enough.
  static constexpr auto fields = std::tuple{
      input_field("phase", &I::phase),
      input_field("verdict", &I::verdict),
      input_field("targetPhase", &I::target_phase),
      input_field("rationale", &I::rationale),
      input_field("recommendation", &I::recommendation).or_default(),
  };
};

// The decision under `input` is read through the GateDecision table above.
template <>
struct JsonInput<commands::DecidePhaseGateArgs> {
  static constexpr std::string_view name = "DecidePhaseGateArgs";
  static constexpr auto fields = std::tuple{
      input_field("projectId", &commands::DecidePhaseGateArgs::project_id),
      input_field("input", &commands::DecidePhaseGateArgs::input),
  };
};

template <>
struct JsonInput<commands::UpdateAssumptionStatusArgs> {
  using A = commands::UpdateAssumptionStatusArgs;
  static constexpr std::string_view name = "UpdateAssumptionStatusArgs";
  static constexpr auto fields = std::tuple{
      input_field("projectId", &A::project_id),
      input_field("id", &A::id),
      input_field("status", &A::status),
  };
};

// Which keys may be missing follows from the member types: the two std::optional ids may, and
// nothing here marks the threshold as having a default.
template <>
struct JsonInput<commands::CreateExperimentInput> {
  using I = commands::CreateExperimentInput;
  static constexpr std::string_view name = "CreateExperimentInput";
  static constexpr auto fields = std::tuple{
      input_field("assumptionId", &I::assumption_id),
      input_field("designArtifactId", &I::design_artifact_id),
      input_field("decidedThreshold", &I::decided_threshold),
  };
};

template <>
struct JsonInput<commands::CreateExperimentArgs> {
  static constexpr std::string_view name = "CreateExperimentArgs";
  static constexpr auto fields = std::tuple{
      input_field("projectId", &commands::CreateExperimentArgs::project_id),
      input_field("input", &commands::CreateExperimentArgs::input),
  };
};

// No or_default() is needed, since both members are std::optional.
template <>
struct JsonInput<commands::UpdateExperimentInput> {
  static constexpr std::string_view name = "UpdateExperimentInput";
  static constexpr auto fields = std::tuple{
      input_field("status", &commands::UpdateExperimentInput::status),
      input_field("result", &commands::UpdateExperimentInput::result),
  };
};

template <>
struct JsonInput<commands::UpdateExperimentArgs> {
  static constexpr std::string_view name = "UpdateExperimentArgs";
  static constexpr auto fields = std::tuple{
      input_field("projectId", &commands::UpdateExperimentArgs::project_id),
      input_field("id", &commands::UpdateExperimentArgs::id),
      input_field("input", &commands::UpdateExperimentArgs::input),
  };
};

// `docType` is the key and doc_type the member; a key spelled like the member is not in the table.
template <>
struct JsonInput<commands::PickVentureDocumentsArgs> {
  static constexpr std::string_view name = "PickVentureDocumentsArgs";
  static constexpr auto fields = std::tuple{
      input_field("projectId", &commands::PickVentureDocumentsArgs::project_id),
      input_field("docType", &commands::PickVentureDocumentsArgs::doc_type),
  };
};

}  // namespace vorlik

namespace vorlik::commands::contract {

// The second template argument is what a successful call answers. Failures carry a status and
// message instead and are not part of the type.
inline constexpr CommandDeclaration<ByProjectId, db::VentureState> get_venture_state{
    "get_venture_state"};
inline constexpr CommandDeclaration<ByProjectId, std::vector<agent::orchestrator::NextStep>>
    venture_next_steps{"venture_next_steps"};
// None, sent as null, means that no scorecard is parked for that phase.
inline constexpr CommandDeclaration<PendingScorecardArgs, std::optional<agent::GateScorecard>>
    venture_pending_scorecard{"venture_pending_scorecard"};
inline constexpr CommandDeclaration<DecidePhaseGateArgs, db::PhaseGate> decide_phase_gate{
    "decide_phase_gate"};
inline constexpr CommandDeclaration<ByProjectId, std::vector<db::PhaseGate>> list_phase_gates{
    "list_phase_gates"};
inline constexpr CommandDeclaration<ByProjectId, std::vector<db::Assumption>> list_assumptions{
    "list_assumptions"};
inline constexpr CommandDeclaration<UpdateAssumptionStatusArgs, db::Assumption>
    update_assumption_status{"update_assumption_status"};
inline constexpr CommandDeclaration<ByProjectId, std::vector<db::Experiment>> list_experiments{
    "list_experiments"};
// Creating and updating both answer the whole experiment row, so a caller need not list again to
// see the outcome.
inline constexpr CommandDeclaration<CreateExperimentArgs, db::Experiment> create_experiment{
    "create_experiment"};
inline constexpr CommandDeclaration<UpdateExperimentArgs, db::Experiment> update_experiment{
    "update_experiment"};
inline constexpr CommandDeclaration<ByProjectId, std::vector<db::Evidence>> list_evidence{
    "list_evidence"};
// Answers the documents imported by this call, not the venture's full list; it is empty when the
// dialog was dismissed.
inline constexpr CommandDeclaration<PickVentureDocumentsArgs, std::vector<db::VentureDocument>>
    pick_venture_documents{"pick_venture_documents"};
inline constexpr CommandDeclaration<ByProjectId, std::vector<db::VentureDocument>>
    list_venture_documents{"list_venture_documents"};
inline constexpr CommandDeclaration<VentureRowArgs, services::VentureDocumentContent>
    get_venture_document_content{"get_venture_document_content"};
// Success carries no data, so the answer is null.
inline constexpr CommandDeclaration<VentureRowArgs, std::nullptr_t> delete_venture_document{
    "delete_venture_document"};
// Answers the project itself, which leaves no value for a cancelled dialog; that case is a
// failure.
inline constexpr CommandDeclaration<ByProjectId, db::Project> pick_venture_build_repository{
    "pick_venture_build_repository"};

// The declarations differ in type, while std::array deduces a single element type from its
// initialisers, so declared() has to bring them all to a common one. A declaration missing from
// this list is not part of the contract even if it has a handler.
inline constexpr std::array kVentureContract{
    declared(get_venture_state),
    declared(venture_next_steps),
    declared(venture_pending_scorecard),
    declared(decide_phase_gate),
    declared(list_phase_gates),
    declared(list_assumptions),
    declared(update_assumption_status),
    declared(list_experiments),
    declared(create_experiment),
    declared(update_experiment),
    declared(list_evidence),
    declared(pick_venture_documents),
    declared(list_venture_documents),
    declared(get_venture_document_content),
    declared(delete_venture_document),
    declared(pick_venture_build_repository),
};

}  // namespace vorlik::commands::contract
