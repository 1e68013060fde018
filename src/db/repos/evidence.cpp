#include "db/repos/evidence.hpp"

#include "core/ids.hpp"
#include "core/json_read.hpp"
#include "core/time.hpp"
#include "db/query.hpp"

namespace vorlik::db {
namespace {

std::vector<std::string> string_list_or_empty(const std::string& text) {
  auto value = parse_json(text);
  if (!value) return {};
  return read_json_array(*value, read_json_string).value_or(std::vector<std::string>{});
}

}  // namespace

DbResult<Evidence> read_evidence_row(const Row& row) {
  Evidence evidence;
  evidence.id = TRY(row.text("id"));
  evidence.project_id = TRY(row.text("project_id"));
  evidence.run_id = TRY(row.optional_text("run_id"));
  evidence.claim = TRY(row.text("claim"));
  evidence.source_type = TRY(row.text("source_type"));
  evidence.source = TRY(row.text("source"));
  evidence.date = TRY(row.optional_text("date"));
  evidence.confidence = TRY(row.text("confidence"));
  evidence.relevance = TRY(row.text("relevance"));
  const std::string supports = TRY(row.text("supports"));
  const std::string contradicts = TRY(row.text("contradicts"));
  evidence.created_at = TRY(row.text("created_at"));
  evidence.updated_at = TRY(row.text("updated_at"));
  evidence.supports = string_list_or_empty(supports);
  evidence.contradicts = string_list_or_empty(contradicts);
  return evidence;
}

Result<Evidence> upsert_evidence_row(Db& db, const NewEvidence& evidence) {
  const std::string now = now_timestamp();
  return query_one(
      db,
      "INSERT INTO evidence (id,project_id,run_id,claim,source_type,source,date,confidence,"
      "relevance,supports,contradicts,created_at,updated_at) "
      "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?12) "
      "ON CONFLICT(project_id,claim,source) DO UPDATE SET "
      "run_id=COALESCE(excluded.run_id,run_id),source_type=excluded.source_type,"
      "date=COALESCE(excluded.date,date),confidence=excluded.confidence,"
      "relevance=excluded.relevance,supports=excluded.supports,"
      "contradicts=excluded.contradicts,updated_at=excluded.updated_at RETURNING *",
      read_evidence_row, new_id("ev"), evidence.project_id, evidence.run_id, evidence.claim,
      evidence.source_type, evidence.source, evidence.date, evidence.confidence, evidence.relevance,
      to_json_text(json(evidence.supports)), to_json_text(json(evidence.contradicts)), now);
}

Result<std::vector<Evidence>> list_evidence_rows(Db& db, std::string_view project_id) {
  return query_list(db, "SELECT * FROM evidence WHERE project_id = ?1 ORDER BY created_at DESC",
                    read_evidence_row, project_id);
}

}  // namespace vorlik::db
