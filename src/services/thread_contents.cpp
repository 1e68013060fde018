/*
 * Reads and deletes a thread and what hangs on it: messages, changes and runs. Apart from
 * deletion, the calls go through existing_thread first, so an unknown id is answered with 404
 * rather than with an empty result, and the row functions of the db layer do the rest.
 */
#include "services/thread_contents.hpp"

#include "services/thread_rules.hpp"

namespace vorlik::services {

Result<db::Thread> get_thread(db::Db& db, std::string_view id) {
  return existing_thread(db, id);
}

Result<void> delete_thread(db::Db& db, const RunsInProgress& runs, std::string_view id) {
  // Asked before the database: a run that has just ended may still be registered, and counts.
  if (runs.thread_has_run(id)) {
    return fail(409, "Stop the active agent before deleting this thread");
  }
  // The delete itself tells whether a row was there, so no lookup comes before it.
  if (!TRY(db::delete_thread_row(db, id))) return fail(404, "Thread not found");
  return {};
}

Result<std::vector<db::Message>> list_thread_messages(db::Db& db, std::string_view id) {
  TRY(existing_thread(db, id));
  return db::load_thread_messages(db, id);
}

Result<void> write_thread_messages(db::Db& db, std::string_view id, std::string& out) {
  TRY(existing_thread(db, id));
  return db::write_thread_messages(db, id, out);
}

Result<void> clear_thread_messages(db::Db& db, std::string_view id) {
  TRY(existing_thread(db, id));
  return db::delete_thread_message_rows(db, id);
}

Result<std::vector<db::ThreadChange>> list_thread_changes(db::Db& db, std::string_view id) {
  TRY(existing_thread(db, id));
  return db::list_thread_change_rows(db, id);
}

Result<std::vector<db::ThreadRunItem>> list_thread_runs(db::Db& db, std::string_view id) {
  TRY(existing_thread(db, id));
  return db::list_thread_run_rows(db, id);
}

}  // namespace vorlik::services
