/*
 * Stores the messages of a thread and reads them back in time order, either as structs or as JSON
 * text. A message is written by an upsert on its id, so writing it again updates the stored row.
 * That write runs on a connection the caller already holds, while the other functions that touch
 * the database start from a `Db`.
 */
#include "db/repos/messages.hpp"

#include "core/ids.hpp"
#include "core/time.hpp"
#include "db/query.hpp"
#include "db/row_json.hpp"

namespace vorlik::db {

DbResult<Message> read_message_row(const Row& row) {
  Message message;
  message.id = TRY(row.text("id"));
  message.thread_id = TRY(row.text("thread_id"));
  message.role = TRY(row.text("role"));
  message.content = TRY(row.text("content"));
  message.run_id = TRY(row.optional_text("run_id"));
  message.created_at = TRY(row.text("created_at"));
  return message;
}

// A repeated write changes only the content and `run_id`; role and creation time stay as first
// stored, and the returned message shows those stored values. Since `run_id` is replaced too, a
// later write has to carry it again to keep it.
Result<Message> upsert_message_row(Connection& connection, const NewMessage& message) {
  // The WHERE of the update turns a clash with another thread's message into "no row".
  auto statement = TRY(connection.prepare_cached(
      "INSERT INTO messages (id, thread_id, role, content, run_id, created_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
      "ON CONFLICT(id) DO UPDATE SET content = excluded.content, run_id = excluded.run_id\n"
      "  WHERE messages.thread_id = excluded.thread_id\n"
      "RETURNING *"));
  const std::string id = message.id.value_or(new_id("msg"));
  const std::string created_at = message.created_at.value_or(now_timestamp());
  TRY(statement.bind_all(id, message.thread_id, message.role, message.content, message.run_id,
                         created_at));
  auto stored = statement.one(read_message_row);
  if (!stored && stored.error().is_no_row()) {
    return fail(409, "Message " + id + " belongs to another thread");
  }
  return TRY(std::move(stored));
}

namespace {

// The id breaks ties between equal timestamps, so the order is the same on each read. Both readers
// below share this text and so agree on it.
constexpr std::string_view kThreadMessagesSql =
    "SELECT * FROM messages WHERE thread_id = ?1 ORDER BY created_at ASC, id ASC";

}  // namespace

Result<std::vector<Message>> load_thread_messages(Db& db, std::string_view thread_id) {
  return query_list(db, kThreadMessagesSql, read_message_row, thread_id);
}

Result<void> write_thread_messages(Db& db, std::string_view thread_id, std::string& out) {
  return query_json_array(db, kThreadMessagesSql, out, RowJsonWriter<Message>{}, thread_id);
}

// A thread without messages is no error, and the result does not tell how many rows went.
Result<void> delete_thread_message_rows(Db& db, std::string_view thread_id) {
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached("DELETE FROM messages WHERE thread_id = ?1"));
  TRY(statement.bind_all(thread_id));
  TRY(statement.run());
  return {};
}

}  // namespace vorlik::db
