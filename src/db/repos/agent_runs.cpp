/*
 * Reads rows of agent_runs into list items and writes a run's row, alone or together with its
 * reply message. Reading goes through one row mapper, which replaces an unreadable state but
 * passes a column error on to the caller. Writing tries an update by run id and inserts when no
 * row was touched; the combined write runs that same step inside a transaction, after the message
 * whose id the row needs.
 */
#include "db/repos/agent_runs.hpp"

#include "core/time.hpp"
#include "db/query.hpp"
#include "records/run_state.hpp"

namespace vorlik::db {

DbResult<ThreadRunItem> map_agent_run_row(const Row& row, std::int64_t now_millis) {
  ThreadRunItem item;
  const std::string state_text = TRY(row.text("state"));
  item.id = TRY(row.text("id"));
  item.thread_id = TRY(row.text("thread_id"));
  item.status = TRY(row.text("status"));
  if (auto state = records::parse_run_state(state_text)) {
    // Written back from the parsed record, not from the stored text, so keys the record does not
    // know are dropped.
    item.state = json(write_json_record(*state));
  } else {
    // Needs both ids, so those columns are read before the state is parsed.
    item.state = records::quarantined_run_state(item.id, item.thread_id, now_millis);
    item.status = "error";
  }
  item.message_id = TRY(row.optional_text("message_id"));
  item.flow_id = TRY(row.optional_text("flow_id"));
  item.parent_run_id = TRY(row.optional_text("parent_run_id"));
  item.spawn_label = TRY(row.optional_text("spawn_label"));
  item.created_at = TRY(row.text("created_at"));
  return item;
}

DbResult<ThreadRunItem> map_agent_run_row(const Row& row) {
  return map_agent_run_row(row, now_millis());
}

Result<std::vector<ThreadRunItem>> list_thread_run_rows(Db& db, std::string_view thread_id) {
  // The mapper is overloaded, so its bare name could not be deduced as the callback; the lambda
  // picks the one-argument form, which reads the clock per row.
  const auto read = [](const Row& row) { return map_agent_run_row(row); };
  return query_list(db,
                    "SELECT * FROM agent_runs WHERE thread_id = ?1\n"
                    "ORDER BY created_at DESC, id DESC",
                    read, thread_id);
}

Result<std::optional<std::string>> agent_run_status(Db& db, std::string_view run_id) {
  return query_optional(
      db, "SELECT status FROM agent_runs WHERE id = ?1",
      [](const Row& row) { return row.text("status"); }, run_id);
}

// `state_json` is stored as given while the status column comes from `state`, so both must
// describe the same state.
Result<void> upsert_agent_run_row(Connection& connection, const records::AgentRunState& state,
                                  const std::string& state_json,
                                  const std::optional<std::string>& message_id) {
  // The update first: a run's row is written many times and inserted once, and an insert that
  // meets its row would check the state's JSON twice (once for the insert, once for the update).
  auto update = TRY(connection.prepare_cached(
      "UPDATE agent_runs SET message_id = ?2, status = ?3, state = ?4 WHERE id = ?1"));
  TRY(update.bind_all(state.run_id, message_id, state.status, HeldText{state_json}));
  TRY(update.run());
  // The count belongs to the last statement run on this connection, so it is read before the
  // insert; SQLite counts a matched row even when its values did not change.
  if (connection.affected_rows() > 0) return {};
  auto insert = TRY(connection.prepare_cached(
      "INSERT INTO agent_runs (id, thread_id, message_id, flow_id, status, state, created_at, "
      "parent_run_id, spawn_label)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
  TRY(insert.bind_all(state.run_id, state.thread_id, message_id, state.flow_id, state.status,
                      HeldText{state_json}, now_timestamp(), state.parent_run_id,
                      state.spawn_label));
  TRY(insert.run());
  return {};
}

Result<Message> store_run_answer(Db& db, const NewMessage& message,
                                 const records::AgentRunState& state,
                                 const std::string& state_json) {
  auto lock = lock_db(db);
  // Takes the write lock at the start, so a competing writer is met before any work rather than
  // between the two writes.
  auto transaction = TRY(Transaction::begin(lock.connection(), "BEGIN IMMEDIATE"));
  Message stored = TRY(upsert_message_row(lock.connection(), message));
  TRY(upsert_agent_run_row(lock.connection(), state, state_json, stored.id));
  TRY(transaction.commit());
  return stored;
}

}  // namespace vorlik::db
