#include "db/repos/thread_changes.hpp"

namespace vorlik::db {

DbResult<ThreadChange> read_thread_change_row(const Row& row) {
  ThreadChange change;
  change.id = TRY(row.text("id"));
  change.thread_id = TRY(row.text("thread_id"));
  change.run_id = TRY(row.optional_text("run_id"));
  change.file_path = TRY(row.text("file_path"));
  change.change_status = TRY(row.text("change_status"));
  change.before_content = TRY(row.optional_text("before_content"));
  change.after_content = TRY(row.optional_text("after_content"));
  change.before_missing = TRY(row.flag("before_missing"));
  change.truncated = TRY(row.flag("truncated"));
  change.binary = TRY(row.flag("binary"));
  change.created_at = TRY(row.text("created_at"));
  return change;
}

}  // namespace vorlik::db
