/*
 * Keeps the list of a project's documents in `venture_documents` and turns it into text for the
 * founder context. Queries for single documents filter on project and id together, so an id from
 * another project finds nothing. `venture_document_lines` formats rows that were already read, and
 * `push_within_char_budget` joins text under a fixed limit; neither touches the database.
 */
#include "db/repos/venture_documents.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "db/query.hpp"

namespace vorlik::db {

DbResult<VentureDocument> read_venture_document_row(const Row& row) {
  VentureDocument document;
  document.id = TRY(row.text("id"));
  document.project_id = TRY(row.text("project_id"));
  document.title = TRY(row.text("title"));
  document.path = TRY(row.text("path"));
  document.doc_type = TRY(row.text("doc_type"));
  document.added_at = TRY(row.text("added_at"));
  return document;
}

Result<std::vector<VentureDocument>> list_venture_document_rows(Db& db,
                                                                std::string_view project_id) {
  // Sorted by time alone, so documents added at the same time come in no fixed order.
  return query_list(db,
                    "SELECT * FROM venture_documents WHERE project_id=?1 ORDER BY added_at DESC",
                    read_venture_document_row, project_id);
}

Result<std::optional<VentureDocument>> get_venture_document_row(Db& db, std::string_view project_id,
                                                                std::string_view id) {
  return query_optional(db, "SELECT * FROM venture_documents WHERE project_id=?1 AND id=?2",
                        read_venture_document_row, project_id, id);
}

Result<VentureDocument> insert_venture_document_row(Db& db, std::string_view project_id,
                                                    std::string_view title, std::string_view path,
                                                    std::string_view doc_type) {
  return query_one(db,
                   "INSERT INTO venture_documents (id,project_id,title,path,doc_type,added_at) "
                   "VALUES (?1,?2,?3,?4,?5,?6) RETURNING *",
                   read_venture_document_row, new_id("doc"), project_id, title, path, doc_type,
                   now_timestamp());
}

Result<bool> delete_venture_document_row(Db& db, std::string_view project_id, std::string_view id) {
  auto lock = lock_db(db);
  auto statement =
      TRY(lock->prepare_cached("DELETE FROM venture_documents WHERE project_id=?1 AND id=?2"));
  TRY(statement.bind_all(project_id, id));
  TRY(statement.run());
  // Read while the lock is still held, because another statement on this connection could change
  // the count.
  return lock->affected_rows() > 0;
}

Result<std::vector<std::string>> venture_document_paths(Db& db, std::string_view project_id) {
  return query_list(
      db, "SELECT path FROM venture_documents WHERE project_id=?1",
      [](const Row& row) { return row.text_at(0); }, project_id);
}

// An empty title still gives a line, with two spaces after the dash: "-  [pdf] — /y".
std::vector<std::string> venture_document_lines(const std::vector<VentureDocument>& documents) {
  std::vector<std::string> lines;
  lines.reserve(documents.size());
  for (const VentureDocument& document : documents) {
    lines.push_back("- " + document.title + " [" + document.doc_type + "] \u2014 " + document.path);
  }
  return lines;
}

// Counts Unicode scalars, not bytes. With 44,990 used and 20 to add, the first 10 go in. Text
// already over the budget comes back unchanged and is not shortened.
std::string push_within_char_budget(std::string built, std::string_view addition) {
  const std::size_t used = count_scalars(built);
  // This test also protects the subtraction below: the sizes are unsigned, so 45,000 - 45,001
  // would wrap to a huge budget.
  if (used >= kFounderContextCharBudget) return built;
  built += prefix_within_scalars(addition, kFounderContextCharBudget - used);
  return built;
}

}  // namespace vorlik::db
