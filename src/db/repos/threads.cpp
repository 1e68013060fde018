/*
 * Reads and writes the rows of the `threads` table. Single threads and lists pass through
 * `read_thread_row`, which turns a row into a `Thread`; inserts and updates use `RETURNING *` to
 * hand the stored row to that same reader. `write_thread_rows` skips the struct and writes JSON
 * straight from the rows, with the same SQL as `list_thread_rows`, so both give the same threads
 * in the same order. Automatic titles take two calls: `thread_wants_auto_title` asks first, and
 * `store_auto_title` repeats the conditions when it writes.
 */
#include "db/repos/threads.hpp"

#include <functional>
#include <unordered_map>

#include "core/ids.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "db/query.hpp"
#include "db/row_json.hpp"

namespace vorlik::db {

namespace {

// Looks texts up by view, so a row's session is found without a copy.
struct TextHash {
  using is_transparent = void;
  // Hashes a `std::string` key and a `std::string_view` alike, as the standard guarantees equal
  // hashes for equal text. The lookup by view depends on that.
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

// The threads of a project share a few stored sessions: each distinct text is read and written
// once, and every row that holds it gets the written form.
class WrittenSessions {
 public:
  // Appends the session of one row as JSON; a NULL column becomes the literal `null`. If ten rows
  // hold the same text, the first parses and writes it and the other nine copy the finished JSON
  // from the map.
  DbResult<void> append(const Row& row, std::string& out) {
    const auto text = TRY(row.optional_text_view(TRY(column_.in(row, "session")), "session"));
    if (!text) {
      out += "null";
      return {};
    }
    // Searching by view needs both the transparent hash and `std::equal_to<>`; with either one
    // missing, this call would not compile.
    auto found = written_.find(*text);
    if (found == written_.end()) {
      // The key needs its own copy, because the view merely borrows the row's text while the map
      // outlives the row. Parsing comes before the `std::move` below, which empties `stored`.
      std::string stored(*text);
      std::string written = write_json_text(records::parse_stored_session(stored));
      found = written_.emplace(std::move(stored), std::move(written)).first;
    }
    out += found->second;
    return {};
  }

 private:
  // Kept across rows together with the map, so one object has to serve the whole query and the
  // rows of a single statement.
  ColumnPosition column_;
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> written_;
};

}  // namespace

// Reads columns by name, so their order in the table does not matter. The first column that fails
// ends the read through `TRY`, and no half-filled thread gets out.
DbResult<Thread> read_thread_row(const Row& row) {
  Thread thread;
  thread.id = TRY(row.text("id"));
  thread.project_id = TRY(row.text("project_id"));
  thread.title = TRY(row.text("title"));
  thread.archived = TRY(row.flag("archived"));
  // An unknown kind fails the whole row, unlike an unreadable session, which merely leaves the
  // thread without one. A new enum value therefore needs its wire name before rows can hold it.
  const auto kind = json_enum_from_wire_name<ThreadKind>(TRY(row.text_view("kind")));
  if (!kind) return db_fail(unknown_name_error("kind"));
  thread.kind = *kind;
  thread.flow_id = TRY(row.optional_text("flow_id"));
  const auto session = TRY(row.optional_text("session"));
  thread.branch_name = TRY(row.optional_text("branch_name"));
  thread.folder_id = TRY(row.optional_text("folder_id"));
  thread.auto_title_generated_at = TRY(row.optional_text("auto_title_generated_at"));
  thread.title_manually_edited = TRY(row.flag("title_manually_edited"));
  thread.created_at = TRY(row.text("created_at"));
  thread.updated_at = TRY(row.text("updated_at"));
  // Parsed only once every plain column has read, so a bad row reports nothing about its session.
  thread.session = records::parse_stored_session(session);
  return thread;
}

Result<std::optional<Thread>> get_thread_row(Db& db, std::string_view id) {
  return query_optional(db, "SELECT * FROM threads WHERE id = ?1", read_thread_row, id);
}

namespace {

// No session stays none, so the column gets SQL NULL and not the JSON text `null`.
std::optional<std::string> session_text(const std::optional<records::SessionConfig>& session) {
  if (!session) return std::nullopt;
  return to_json_text(write_json_record(*session));
}

// Looks at the outer optional alone: a change to none still counts as set.
template <typename T>
bool is_set(const ColumnChange<T>& change) {
  return change.has_value();
}

// Flattens the two levels, so "not set" and "set to none" both come out as none. The value
// therefore has to be bound next to `is_set`: (true, none) clears the column, (false, none) keeps
// it.
template <typename T>
std::optional<T> new_value(const ColumnChange<T>& change) {
  return change ? *change : std::nullopt;
}

}  // namespace

// Stores the trimmed title and marks it as set by hand if anything is left: "  Plan " is stored as
// "Plan" with the mark 1. The default title gets the mark 0 and no generation time, which leaves
// the thread open to an automatic title.
Result<Thread> insert_thread_row(Db& db, const NewThread& thread) {
  const std::string now = now_timestamp();
  const std::string_view given = thread.title ? trim(*thread.title) : std::string_view();
  const bool titled = !given.empty();
  const std::string title = titled ? std::string(given) : "New thread";
  // Written before the lock is taken, so the lock is held only for the statement.
  const auto session = session_text(thread.session);
  // `?8` fills both time columns, so a new thread has equal creation and update times.
  // `branch_name` and `folder_id` are not listed and take the table's defaults.
  return query_one(db,
                   "INSERT INTO threads (id, project_id, title, archived, kind, flow_id, session,\n"
                   "  auto_title_generated_at, title_manually_edited, created_at, updated_at)\n"
                   "VALUES (?1, ?2, ?3, 0, ?4, ?5, ?6, NULL, ?7, ?8, ?8)\n"
                   "RETURNING *",
                   read_thread_row, new_id("thr"), thread.project_id, title,
                   json_wire_name(thread.kind), thread.flow_id, session, titled, now);
}

namespace {

// Two statements rather than one with the choice as a parameter: without archived threads the
// project index hands the rows over in order, leaving only equal times to sort.
std::string_view list_threads_sql(bool include_archived) {
  return include_archived ? "SELECT * FROM threads WHERE project_id = ?1\n"
                            "ORDER BY updated_at DESC, id"
                          : "SELECT * FROM threads WHERE project_id = ?1 AND archived = 0\n"
                            "ORDER BY updated_at DESC, id";
}

}  // namespace

// The id as second sort key gives threads with equal times a fixed order.
Result<std::vector<Thread>> list_thread_rows(Db& db, std::string_view project_id,
                                             bool include_archived) {
  return query_list(db, list_threads_sql(include_archived), read_thread_row, project_id);
}

Result<void> write_thread_rows(Db& db, std::string_view project_id, bool include_archived,
                               std::string& out) {
  // Both objects live for the whole query, and the callbacks hold them by reference, so what they
  // keep from one row serves the next.
  RowJsonWriter<Thread> writer;
  WrittenSessions sessions;
  return query_json_array(
      db, list_threads_sql(include_archived), out,
      [&writer, &sessions](std::string& text, const Row& row) {
        return writer.append_with(
            text, row, [&sessions](std::string_view, const Row& columns, std::string& value) {
              return sessions.append(columns, value);
            });
      },
      project_id);
}

// The update time is written even when no member is set, so an empty update still moves the thread
// to the front of its list. A caller that wants no write can test `ThreadUpdate::empty` first.
Result<std::optional<Thread>> update_thread_row(Db& db, std::string_view id,
                                                const ThreadUpdate& update) {
  const std::string now = now_timestamp();
  ColumnChange<std::string> session;
  // `emplace` sets the outer optional even when the text is none, which keeps "clear the session"
  // apart from "leave it alone". The JSON is written here, before the lock is taken.
  if (update.session) session.emplace(session_text(*update.session));
  auto lock = lock_db(db);
  // One fixed text serves every combination of changes, so the cached statement can be reused.
  // From `?2` to `?13` the parameters come in pairs, a flag and then its value; a false flag
  // writes the column's own value back. The title flag also drives `title_manually_edited`.
  auto statement = TRY(lock->prepare_cached(
      "UPDATE threads SET\n"
      "  title = CASE WHEN ?2 THEN ?3 ELSE title END,\n"
      "  title_manually_edited = CASE WHEN ?2 THEN 1 ELSE title_manually_edited END,\n"
      "  archived = CASE WHEN ?4 THEN ?5 ELSE archived END,\n"
      "  flow_id = CASE WHEN ?6 THEN ?7 ELSE flow_id END,\n"
      "  session = CASE WHEN ?8 THEN ?9 ELSE session END,\n"
      "  branch_name = CASE WHEN ?10 THEN ?11 ELSE branch_name END,\n"
      "  folder_id = CASE WHEN ?12 THEN ?13 ELSE folder_id END,\n"
      "  updated_at = ?14\n"
      "WHERE id = ?1\n"
      "RETURNING *"));
  // The order has to match the numbers above: the id, six pairs of flag and value, then the time,
  // fourteen in all. A new column needs its pair here and in the SQL.
  TRY(statement.bind_all(id, update.title.has_value(), update.title, update.archived.has_value(),
                         update.archived, is_set(update.flow_id), new_value(update.flow_id),
                         is_set(session), new_value(session), is_set(update.branch_name),
                         new_value(update.branch_name), is_set(update.folder_id),
                         new_value(update.folder_id), now));
  return TRY(statement.optional(read_thread_row));
}

// `RETURNING id` yields a row exactly when a thread was deleted, so the presence of a result is
// the answer.
Result<bool> delete_thread_row(Db& db, std::string_view id) {
  const auto deleted = TRY(query_optional(
      db, "DELETE FROM threads WHERE id = ?1 RETURNING id",
      [](const Row& row) { return row.text_at(0); }, id));
  return deleted.has_value();
}

// Changes nothing but the update time, by which the lists are sorted, so the thread moves to the
// front.
Result<void> touch_thread_row(Db& db, std::string_view id) {
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached("UPDATE threads SET updated_at = ?2 WHERE id = ?1"));
  TRY(statement.bind_all(id, now_timestamp()));
  TRY(statement.run());
  return {};
}

// A NULL mark counts as not edited, through `COALESCE`. The answer can be outdated by the time a
// title is ready, which is why `store_auto_title` tests the same conditions again.
Result<bool> thread_wants_auto_title(Db& db, std::string_view id) {
  const auto read = [](const Row& row) { return row.text("id"); };
  auto found = TRY(query_optional(db,
                                  "SELECT id\n"
                                  "FROM threads\n"
                                  "WHERE id = ?1\n"
                                  "AND auto_title_generated_at IS NULL\n"
                                  "AND COALESCE(title_manually_edited, 0) = 0",
                                  read, id));
  return found.has_value();
}

// Test and write are one statement, so a title set by hand after `thread_wants_auto_title`
// answered is kept. Storing also fills `auto_title_generated_at`, so a second call for the same
// thread matches no row and returns none. The manual mark stays untouched.
Result<std::optional<Thread>> store_auto_title(Db& db, std::string_view id,
                                               std::string_view title) {
  return query_optional(db,
                        "UPDATE threads\n"
                        "SET title = ?2, auto_title_generated_at = ?3, updated_at = ?3\n"
                        "WHERE id = ?1\n"
                        "AND auto_title_generated_at IS NULL\n"
                        "AND COALESCE(title_manually_edited, 0) = 0\n"
                        "RETURNING *",
                        read_thread_row, id, title, now_timestamp());
}

}  // namespace vorlik::db
