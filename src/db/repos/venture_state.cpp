/*
 * Keeps one row per project in `venture_state`, with the current phase and the artifact ids in its
 * slots. Rows are created on demand: `ensure_venture_state` inserts a missing one and reads it
 * back, and `update_venture_state_slot` calls it first so that its UPDATE has a row to change.
 */
#include "db/repos/venture_state.hpp"

#include <algorithm>

#include "core/time.hpp"
#include "db/query.hpp"

namespace vorlik::db {

DbResult<VentureState> read_venture_state_row(const Row& row) {
  VentureState state;
  state.project_id = TRY(row.text("project_id"));
  state.current_phase = TRY(row.integer("current_phase"));
  state.idea_brief = TRY(row.optional_text("idea_brief"));
  state.problem_frame = TRY(row.optional_text("problem_frame"));
  state.icp = TRY(row.optional_text("icp"));
  state.market_memo = TRY(row.optional_text("market_memo"));
  state.competitor_map = TRY(row.optional_text("competitor_map"));
  state.validation_roadmap = TRY(row.optional_text("validation_roadmap"));
  state.strategy_memo = TRY(row.optional_text("strategy_memo"));
  state.mvp_scope = TRY(row.optional_text("mvp_scope"));
  state.prd = TRY(row.optional_text("prd"));
  state.ux_flow = TRY(row.optional_text("ux_flow"));
  state.feasibility_memo = TRY(row.optional_text("feasibility_memo"));
  state.created_at = TRY(row.text("created_at"));
  state.updated_at = TRY(row.text("updated_at"));
  return state;
}

// An existing row is left as it is by `DO NOTHING`, so repeated calls are harmless to its
// contents. The lock spans insert and select, so no other holder of it can act between the two.
Result<VentureState> ensure_venture_state(Db& db, std::string_view project_id) {
  auto lock = lock_db(db);
  {
    auto insert = TRY(lock->prepare_cached(
        "INSERT INTO venture_state (project_id) VALUES (?1) ON CONFLICT(project_id) DO NOTHING"));
    TRY(insert.bind_all(project_id));
    TRY(insert.run());
  }
  // The insert returns no row when the project already has one, so the state is read separately in
  // both cases.
  auto select = TRY(lock->prepare_cached("SELECT * FROM venture_state WHERE project_id = ?1"));
  return TRY(step_one(select, read_venture_state_row, project_id));
}

Result<VentureState> update_venture_state_slot(Db& db, std::string_view project_id,
                                               std::string_view slot,
                                               std::string_view artifact_id) {
  // Has to come first: a column name cannot be bound as a parameter, so the slot is joined into
  // the SQL below. The match is exact, and a refusal leaves no new row behind.
  if (std::find(kVentureStateSlots.begin(), kVentureStateSlots.end(), slot) ==
      kVentureStateSlots.end()) {
    return fail(400, "Invalid venture state slot");
  }
  // Takes the lock itself and releases it on return, before this function takes it again. The
  // state it returns is not needed here.
  TRY(ensure_venture_state(db, project_id));
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare("UPDATE venture_state SET " + std::string(slot) +
                                     " = ?2, updated_at = ?3 WHERE project_id = ?1 RETURNING *"));
  return TRY(step_one(statement, read_venture_state_row, project_id, artifact_id, now_timestamp()));
}

}  // namespace vorlik::db
