/*
 * Checks changes to a venture's gate decisions, assumptions and experiments, then hands them to
 * the database functions. A broken rule answers 400 and a missing row 404, while database errors
 * pass through unchanged. Rules that need just the arguments run before the database is touched;
 * the one that depends on the stored experiment is passed along as a callback. The other functions
 * do not call `require_venture_project` themselves, so the caller has to do it first.
 */
#include "services/venture_records.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "db/repos/projects.hpp"

namespace vorlik::services {
namespace {

// Compared exactly, with no trimming or case folding. Which of them a decision may use depends on
// its phase, see `check_gate_decision`.
constexpr std::array<std::string_view, 6> kVerdicts = {"advance", "loop_back", "pivot",
                                                       "kill",    "build",     "validate"};
constexpr std::array<std::string_view, 4> kAssumptionStatuses = {"untested", "testing", "validated",
                                                                 "invalidated"};
constexpr std::array<std::string_view, 4> kExperimentStatuses = {"planned", "running", "completed",
                                                                 "cancelled"};
// The highest phase, and the one phase that accepts "build" and "validate".
constexpr std::int64_t kBuildGate = 8;

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& values, std::string_view value) {
  return std::ranges::find(values, value) != values.end();
}

bool is_phase(std::int64_t phase) {
  return phase >= 0 && phase <= kBuildGate;
}

// The rules in the order they are told: the first broken one answers.
Result<void> check_gate_decision(const GateDecision& decision) {
  if (!is_phase(decision.phase)) return fail(400, "Phase must be between 0 and 8");
  if (!one_of(kVerdicts, decision.verdict)) return fail(400, "Invalid gate verdict");
  const std::string_view verdict = decision.verdict;
  // Below phase 8 the choices are advance, loop_back, pivot and kill; at phase 8 they are build,
  // validate, pivot and kill. Refusing "advance" at 8 is what keeps `phase_after` from returning
  // 9.
  if (decision.phase != kBuildGate) {
    if (verdict == "loop_back" && !decision.target_phase)
      return fail(400, "Loop back requires a target phase");
    if (verdict == "build" || verdict == "validate")
      return fail(400, "Build and validate verdicts are reserved for Phase 8");
  } else if (verdict == "advance" || verdict == "loop_back") {
    return fail(400, "Phase 8 requires build, validate, pivot, or kill");
  }
  // Checked for every verdict that carries a target, although just "loop_back" moves to it:
  // "advance" with target 12 is refused too.
  if (decision.target_phase && !is_phase(*decision.target_phase))
    return fail(400, "Target phase must be between 0 and 8");
  if (trim(decision.rationale).empty()) return fail(400, "Gate rationale is required");
  return {};
}

}  // namespace

Result<void> require_venture_project(db::Db& db, std::string_view project_id) {
  // TRY returns a database error at once, so an empty `project` below means that no such row
  // exists.
  const auto project = TRY(db::get_project_row(db, project_id));
  if (!project) return fail(404, "Project not found");
  if (project->kind != "venture") return fail(400, "Project is not a venture");
  return {};
}

// Adds one without a bound, so it relies on a checked decision: 7 gives 8. A loop back may also
// point forward, so phase 3 with target 7 gives 7. The fallback to the own phase matters just for
// a decision without a target, which the check refuses.
std::int64_t phase_after(const GateDecision& decision) {
  if (decision.verdict == "advance") return decision.phase + 1;
  if (decision.verdict == "loop_back") return decision.target_phase.value_or(decision.phase);
  return decision.phase;
}

Result<db::PhaseGate> decide_phase_gate(db::Db& db, std::string_view project_id,
                                        const GateDecision& decision) {
  TRY(check_gate_decision(decision));
  // The rationale is stored trimmed, the recommendation as given. The gate and the new phase go in
  // one call so that neither is written without the other.
  return db::record_phase_gate(db,
                               {.project_id = std::string(project_id),
                                .phase = decision.phase,
                                .verdict = decision.verdict,
                                .target_phase = decision.target_phase,
                                .rationale = std::string(trim(decision.rationale)),
                                .recommendation = decision.recommendation},
                               phase_after(decision));
}

Result<db::Assumption> set_assumption_status(db::Db& db, std::string_view project_id,
                                             std::string_view id, std::string_view status) {
  if (!one_of(kAssumptionStatuses, status)) return fail(400, "Invalid assumption status");
  // Takes the project as well as the id, so another venture's assumption comes back empty and
  // answers 404.
  auto assumption = TRY(db::update_assumption_status_row(db, project_id, id, status));
  if (!assumption) return fail(404, "Assumption not found");
  return std::move(*assumption);
}

Result<db::Experiment> create_experiment(db::Db& db, std::string_view project_id,
                                         const std::optional<std::string>& assumption_id,
                                         const std::optional<std::string>& design_artifact_id,
                                         std::string_view decided_threshold) {
  // Trimmed before the insert, so " 10 signups " and "10 signups" count as the same threshold when
  // an existing experiment is looked for.
  const std::string_view threshold = trim(decided_threshold);
  if (threshold.empty()) return fail(400, "Experiment requires a decided threshold");
  return db::insert_experiment_row(db, project_id, assumption_id, design_artifact_id, threshold);
}

Result<db::Experiment> update_experiment(db::Db& db, std::string_view project_id,
                                         std::string_view id,
                                         const std::optional<std::string>& status,
                                         const std::optional<std::string>& result) {
  // A missing value means "leave as it is". An empty result is a change, since it clears the
  // stored one.
  if (!status && !result) return fail(400, "Experiment update is empty");
  if (status && !one_of(kExperimentStatuses, *status))
    return fail(400, "Invalid experiment status");
  // Stays unset when no result was given, while "   " becomes an empty string. The callback and
  // the update both depend on that difference.
  std::optional<std::string> trimmed;
  if (result) trimmed = std::string(trim(*result));
  // Judges the row as it would be after the update: a given value wins, otherwise the stored one
  // counts. With "running" and an empty result stored, setting "completed" alone is refused;
  // setting it together with "12 signed up" passes. It captures locals by reference, so it must
  // not outlive this call.
  const auto keeps_a_result = [&](const db::Experiment& stored) -> Result<void> {
    if (status.value_or(stored.status) == "completed" && trimmed.value_or(stored.result).empty())
      return fail(400, "Completed experiments require a result");
    return {};
  };
  auto experiment =
      TRY(db::update_experiment_row_checked(db, project_id, id, status, trimmed, keeps_a_result));
  if (!experiment) return fail(404, "Experiment not found");
  return std::move(*experiment);
}

}  // namespace vorlik::services
