#include "db/repos/threads.hpp"

#include "db/query.hpp"

namespace vorlik::db {

DbResult<Thread> read_thread_row(const Row& row) {
  Thread thread;
  thread.id = TRY(row.text("id"));
  thread.project_id = TRY(row.text("project_id"));
  thread.title = TRY(row.text("title"));
  thread.archived = TRY(row.flag("archived"));
  thread.kind = TRY(row.text("kind"));
  thread.flow_id = TRY(row.optional_text("flow_id"));
  const auto session = TRY(row.optional_text("session"));
  thread.branch_name = TRY(row.optional_text("branch_name"));
  thread.folder_id = TRY(row.optional_text("folder_id"));
  thread.auto_title_generated_at = TRY(row.optional_text("auto_title_generated_at"));
  thread.title_manually_edited = TRY(row.flag("title_manually_edited"));
  thread.created_at = TRY(row.text("created_at"));
  thread.updated_at = TRY(row.text("updated_at"));
  // Parsed only once every plain column has read, so a bad row reports nothing about its session.
  thread.session = agent::parse_stored_session(session);
  return thread;
}

Result<std::optional<Thread>> get_thread_row(Db& db, std::string_view id) {
  return query_optional(db, "SELECT * FROM threads WHERE id = ?1", read_thread_row, id);
}

}  // namespace vorlik::db
