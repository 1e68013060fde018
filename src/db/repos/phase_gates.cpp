#include "db/repos/phase_gates.hpp"

#include "core/json_read.hpp"
#include "db/query.hpp"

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

}  // namespace vorlik::db
