#include "db/repos/evidence.hpp"

#include "core/json_read.hpp"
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

Result<std::vector<Evidence>> list_evidence_rows(Db& db, std::string_view project_id) {
  return query_list(db, "SELECT * FROM evidence WHERE project_id = ?1 ORDER BY created_at DESC",
                    read_evidence_row, project_id);
}

}  // namespace vorlik::db
