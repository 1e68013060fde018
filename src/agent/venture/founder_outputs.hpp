#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/run/child_runs.hpp"
#include "agent/venture/founder_blocks.hpp"
#include "agent/venture/pending_scorecards.hpp"
#include "core/error.hpp"
#include "db/db.hpp"
#include "records/run_state.hpp"

// What founder agents reported in their machine blocks, turned into venture data when their run
// ends: evidence, assumptions and experiments stored, the gate scorecard parked for the
// founder's decision, and the canonical deliverables linked into the venture's slots.
namespace vorlik::agent::orchestrator {

// The final output of one founder-role step of a finished run.
struct StepOutput {
  std::string step_id;
  std::string text;
};

// The kind and slug of an artifact a run wrote.
struct WrittenArtifact {
  std::string kind;
  std::string slug;
};

// Stores every payload, each one's evidence, then assumptions, then experiments, and answers
// why each row the venture refused (an experiment naming another venture's assumption or
// artifact) was left out; the rows after it are still stored. No enclosing transaction: the
// first failure of the store ends it and what was written before stays.
Result<std::vector<std::string>> persist_founder_outputs(
    db::Db& db, std::string_view project_id, std::string_view run_id,
    const std::vector<EvidencePayload>& payloads);

// The evidence of the founder steps' outputs stored (dropped and refused rows noted in their
// step's logs) and the run's last readable scorecard parked under the venture's current phase.
// The failure text of the store ends the run; the scorecard is parked even then.
std::optional<std::string> apply_founder_outputs(db::Db& db, std::string_view project_id,
                                                 std::string_view run_id,
                                                 const std::vector<StepOutput>& outputs,
                                                 std::vector<records::RunStep>& steps,
                                                 const PendingScorecards& pending);

// Points the venture's document slots at the canonical deliverables the run wrote. The failure
// text ends the run; slots set before it stay set.
std::optional<std::string> sync_canonical_slots(db::Db& db, std::string_view project_id,
                                                const std::vector<WrittenArtifact>& written);

// A finished child run in a founder role of a venture stores its evidence. Refused rows and a
// failure only add a line to the logs of the child's step; its status stays.
void persist_child_outputs(db::Db& db, const ChildRunEnd& child,
                           std::vector<records::RunStep>& steps);

}  // namespace vorlik::agent::orchestrator
