#include "db/repos/assumptions.hpp"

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

}  // namespace vorlik::db
