#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "db/db.hpp"
#include "db/repos/assumptions.hpp"
#include "db/repos/experiments.hpp"
#include "db/repos/phase_gates.hpp"

// The rules of a venture's records as the window changes them: gate decisions, assumption
// statuses and experiments. Each expects `require_venture_project` to have passed.
namespace vorlik::services {

// 404 "Project not found", or 400 "Project is not a venture" for any other kind.
Result<void> require_venture_project(db::Db& db, std::string_view project_id);

struct GateDecision {
  std::int64_t phase = 0;
  std::string verdict;
  std::optional<std::int64_t> target_phase;
  std::string rationale;
  std::string recommendation;
};

// The phase a venture moves to when `decision` (already checked) is recorded: relative to the
// decision's own phase, not the venture's current one.
std::int64_t phase_after(const GateDecision& decision);

// Checks the decision (the first broken rule answers 400), then records it and moves the
// venture in one transaction.
Result<db::PhaseGate> decide_phase_gate(db::Db& db, std::string_view project_id,
                                        const GateDecision& decision);

// 400 "Invalid assumption status" unless one of the four statuses, exactly; 404 "Assumption
// not found" for an id the venture does not have.
Result<db::Assumption> set_assumption_status(db::Db& db, std::string_view project_id,
                                             std::string_view id, std::string_view status);

// A planned experiment with the trimmed threshold, or the existing one of the same identity.
Result<db::Experiment> create_experiment(db::Db& db, std::string_view project_id,
                                         const std::optional<std::string>& assumption_id,
                                         const std::optional<std::string>& design_artifact_id,
                                         std::string_view decided_threshold);

// Changes the status, the result (trimmed) or both; a change that would leave the experiment
// "completed" without a result is refused, judged against the row as it is when written.
Result<db::Experiment> update_experiment(db::Db& db, std::string_view project_id,
                                         std::string_view id,
                                         const std::optional<std::string>& status,
                                         const std::optional<std::string>& result);

}  // namespace vorlik::services
