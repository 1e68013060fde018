/*
 * Keeps the history of phase decisions together with the phase a venture is in.
 * `record_phase_gate` is the one writer: on a single locked connection it collects the ids for the
 * snapshot, inserts the gate, moves `venture_state` and reads the new gate back. The list, the
 * lookup by id and that read-back all decode through `read_phase_gate_row`, so a gate looks the
 * same whichever way it is reached.
 */
#include "db/repos/phase_gates.hpp"

#include "core/ids.hpp"
#include "core/json_read.hpp"
#include "core/time.hpp"
#include "db/query.hpp"
#include "db/repos/assumptions.hpp"

namespace vorlik::db {

DbResult<PhaseGate> read_phase_gate_row(const Row& row) {
  PhaseGate gate;
  gate.id = TRY(row.text("id"));
  gate.project_id = TRY(row.text("project_id"));
  gate.phase = TRY(row.integer("phase"));
  gate.verdict = TRY(row.text("verdict"));
  gate.target_phase = TRY(row.optional_integer("target_phase"));
  gate.rationale = TRY(row.text("rationale"));
  gate.recommendation = TRY(row.text("recommendation"));
  const std::string snapshot = TRY(row.text("evidence_snapshot"));
  gate.decided_at = TRY(row.text("decided_at"));
  // Parsed without TRY on purpose: text that does not parse ends in the empty snapshot below,
  // while an error reading the column itself has already returned.
  auto value = parse_json(snapshot);
  gate.evidence_snapshot =
      value ? std::move(*value) : json{{"evidence", json::array()}, {"assumptions", json::array()}};
  return gate;
}

Result<std::vector<PhaseGate>> list_phase_gate_rows(Db& db, std::string_view project_id) {
  return query_list(
      db, "SELECT * FROM phase_gates WHERE project_id=?1 ORDER BY decided_at DESC, id DESC",
      read_phase_gate_row, project_id);
}

DbResult<PhaseGate> get_phase_gate_row(Connection& connection, std::string_view id) {
  auto statement = TRY(connection.prepare("SELECT * FROM phase_gates WHERE id=?1"));
  return step_one(statement, read_phase_gate_row, id);
}

namespace {

DbResult<std::vector<std::string>> evidence_ids_oldest_first(Connection& connection,
                                                             std::string_view project_id) {
  auto statement = TRY(
      connection.prepare_cached("SELECT id FROM evidence WHERE project_id=?1 ORDER BY created_at"));
  // Only `created_at` is sorted on, so evidence of the same instant comes in no fixed order.
  TRY(statement.bind_all(project_id));
  return statement.all([](const Row& row) { return row.text_at(0); });
}

}  // namespace

Result<PhaseGate> record_phase_gate(Db& db, const NewPhaseGate& gate, std::int64_t next_phase) {
  auto lock = lock_db(db);
  Connection& connection = lock.connection();
  // SQLite takes the write lock here rather than at the first write, so no other connection can
  // change assumptions or evidence between the snapshot and the commit.
  auto transaction = TRY(Transaction::begin(connection, "BEGIN IMMEDIATE"));
  {
    // The UPDATE further down changes only a row that exists; without this insert a new venture
    // would store its gate and never move. DO NOTHING leaves existing state as it is.
    auto ensure = TRY(connection.prepare_cached(
        "INSERT INTO venture_state (project_id) VALUES (?1) ON CONFLICT(project_id) DO NOTHING"));
    TRY(ensure.bind_all(gate.project_id));
    TRY(ensure.run());
  }
  const json snapshot{
      {"assumptions", TRY(list_assumption_ids_by_risk(connection, gate.project_id))},
      {"evidence", TRY(evidence_ids_oldest_first(connection, gate.project_id))}};
  const std::string id = new_id("gate");
  const std::string decided_at = now_timestamp();
  {
    auto insert = TRY(connection.prepare_cached(
        "INSERT INTO phase_gates (id,project_id,phase,verdict,target_phase,rationale,"
        "recommendation,evidence_snapshot,decided_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)"));
    TRY(insert.bind_all(id, gate.project_id, gate.phase, gate.verdict, gate.target_phase,
                        gate.rationale, gate.recommendation, to_json_text(snapshot), decided_at));
    TRY(insert.run());
  }
  {
    // `next_phase` is used as given; it is not compared with the gate's own `phase` or
    // `target_phase`.
    auto move = TRY(connection.prepare_cached(
        "UPDATE venture_state SET current_phase=?2, updated_at=?3 WHERE project_id=?1"));
    TRY(move.bind_all(gate.project_id, next_phase, decided_at));
    TRY(move.run());
  }
  // Read before the commit, so a row that cannot be read back fails the call while the transaction
  // can still be dropped.
  PhaseGate stored = TRY(get_phase_gate_row(connection, id));
  TRY(transaction.commit());
  return stored;
}

}  // namespace vorlik::db
