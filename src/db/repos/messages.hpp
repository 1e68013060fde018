#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_shape.hpp"
#include "db/db.hpp"

namespace vorlik::db {

struct Message {
  std::string id;
  std::string thread_id;
  std::string role;
  std::string content;
  std::optional<std::string> run_id;
  std::string created_at;

  friend bool operator==(const Message&, const Message&) = default;
};

// What a writer hands to upsert_message_row; an absent id or time is made there.
struct NewMessage {
  std::string thread_id;
  std::string role;
  std::string content;
  std::optional<std::string> id;
  std::optional<std::string> run_id;
  std::optional<std::string> created_at;
};

DbResult<Message> read_message_row(const Row& row);

// On a connection the caller holds. A message id given again replaces its content and run id
// only; an id that belongs to another thread's message is refused with 409 and nothing is
// written, so a caller cannot reach into another thread's history.
Result<Message> upsert_message_row(Connection& connection, const NewMessage& message);

// A thread's messages, oldest first, ties by id. Does not check that the thread exists.
Result<std::vector<Message>> load_thread_messages(Db& db, std::string_view thread_id);
// The same messages written into `out` as a JSON array of the records, row by row as they are
// read.
Result<void> write_thread_messages(Db& db, std::string_view thread_id, std::string& out);

// Deletes a thread's messages; the thread, its runs and changes stay.
Result<void> delete_thread_message_rows(Db& db, std::string_view thread_id);

}  // namespace vorlik::db

namespace vorlik {

template <>
struct JsonShape<db::Message> {
  static constexpr std::string_view name = "Message";
  static constexpr auto fields = std::tuple{
      json_field("id", &db::Message::id),        json_field("threadId", &db::Message::thread_id),
      json_field("role", &db::Message::role),    json_field("content", &db::Message::content),
      json_field("runId", &db::Message::run_id), json_field("createdAt", &db::Message::created_at),
  };
};

}  // namespace vorlik
