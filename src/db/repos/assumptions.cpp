#include "db/repos/assumptions.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"

namespace vorlik::db {

DbResult<Assumption> read_assumption_row(const Row& row) {
  Assumption assumption;
  assumption.id = TRY(row.text("id"));
  assumption.project_id = TRY(row.text("project_id"));
  assumption.statement = TRY(row.text("statement"));
  assumption.status = TRY(row.text("status"));
  assumption.risk_rank = TRY(row.integer("risk_rank"));
  assumption.source_run_id = TRY(row.optional_text("source_run_id"));
  assumption.source_artifact_id = TRY(row.optional_text("source_artifact_id"));
  assumption.created_at = TRY(row.text("created_at"));
  assumption.updated_at = TRY(row.text("updated_at"));
  return assumption;
}

Result<Assumption> upsert_assumption_row(Db& db, const NewAssumption& assumption) {
  return query_one(
      db,
      "INSERT INTO assumptions (id,project_id,statement,status,risk_rank,source_run_id,"
      "source_artifact_id,created_at,updated_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?8) "
      "ON CONFLICT(project_id,statement) DO UPDATE SET status=excluded.status,"
      "risk_rank=excluded.risk_rank,"
      "source_run_id=COALESCE(excluded.source_run_id,source_run_id),"
      "source_artifact_id=COALESCE(excluded.source_artifact_id,source_artifact_id),"
      "updated_at=excluded.updated_at RETURNING *",
      read_assumption_row, new_id("asm"), assumption.project_id, assumption.statement,
      assumption.status, assumption.risk_rank, assumption.source_run_id,
      assumption.source_artifact_id, now_timestamp());
}

Result<std::optional<Assumption>> find_assumption_by_statement(Db& db, std::string_view project_id,
                                                               std::string_view statement) {
  return query_optional(db, "SELECT * FROM assumptions WHERE project_id=?1 AND statement=?2",
                        read_assumption_row, project_id, statement);
}

Result<std::int64_t> count_assumptions_with_status(Db& db, std::string_view project_id,
                                                   std::string_view status) {
  return query_one(
      db, "SELECT count(*) FROM assumptions WHERE project_id=?1 AND status=?2",
      [](const Row& row) { return row.integer_at(0); }, project_id, status);
}

Result<std::vector<Assumption>> list_assumption_rows(Db& db, std::string_view project_id) {
  return query_list(
      db, "SELECT * FROM assumptions WHERE project_id=?1 ORDER BY risk_rank DESC, updated_at DESC",
      read_assumption_row, project_id);
}

DbResult<std::vector<std::string>> list_assumption_ids_by_risk(Connection& connection,
                                                               std::string_view project_id) {
  auto statement = TRY(
      connection.prepare("SELECT id FROM assumptions WHERE project_id=?1 ORDER BY risk_rank DESC"));
  TRY(statement.bind_all(project_id));
  return statement.all([](const Row& row) { return row.text_at(0); });
}

Result<std::optional<Assumption>> update_assumption_status_row(Db& db, std::string_view project_id,
                                                               std::string_view id,
                                                               std::string_view status) {
  return query_optional(db,
                        "UPDATE assumptions SET status=?3, updated_at=?4 WHERE project_id=?1 AND "
                        "id=?2 RETURNING *",
                        read_assumption_row, project_id, id, status, now_timestamp());
}

}  // namespace vorlik::db
