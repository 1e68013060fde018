/*
 * Records what happened to files in a thread, with at most one row left per thread, run and path
 * for each change written. `replace_thread_change_rows` deletes the old row and inserts the new
 * one within one transaction, so a failure part way leaves the earlier rows in place. Rows for
 * files not named in the batch are not touched.
 */
#include "db/repos/thread_changes.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "db/query.hpp"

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

Result<std::vector<ThreadChange>> list_thread_change_rows(Db& db, std::string_view thread_id) {
  // SQLite sorts NULL below other values, so with `run_id DESC` changes without a run come after
  // those with one at the same time.
  return query_list(db,
                    "SELECT * FROM thread_changes WHERE thread_id = ?1\n"
                    "ORDER BY created_at DESC, run_id DESC, file_path ASC",
                    read_thread_change_row, thread_id);
}

Result<void> replace_thread_change_rows(Db& db, std::span<const NewThreadChange> changes) {
  auto lock = lock_db(db);
  auto transaction = TRY(Transaction::begin(lock.connection()));
  // Taken once, so the whole batch shares one time and the list orders it by run and path.
  const std::string created_at = now_timestamp();
  for (const NewThreadChange& change : changes) {
    // Borrowed per row: the end of a loan resets the statement for the next row's values.
    auto remove =
        TRY(lock->prepare_cached("DELETE FROM thread_changes\n"
                                 "WHERE thread_id = ?1 AND run_id IS ?2 AND file_path = ?3"));
    // `IS` in the SQL also matches a NULL run id, which `=` would not; with `=`, changes without a
    // run would pile up. If a batch names the same thread, run and path twice, the second entry
    // deletes the first, so the last one stays.
    TRY(remove.bind_all(change.thread_id, change.run_id, change.file_path));
    TRY(remove.run());
    auto insert = TRY(lock->prepare_cached(
        "INSERT INTO thread_changes (\n"
        "id, thread_id, run_id, file_path, change_status, before_content, after_content,\n"
        "before_missing, truncated, binary, created_at\n"
        ")\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"));
    TRY(insert.bind_all(new_id("chg"), change.thread_id, change.run_id, change.file_path,
                        change.change_status, change.before_content, change.after_content,
                        change.before_missing, change.truncated, change.binary, created_at));
    TRY(insert.run());
  }
  TRY(transaction.commit());
  return {};
}

}  // namespace vorlik::db
