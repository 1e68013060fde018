#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_shape.hpp"
#include "db/db.hpp"
#include "db/repos/thread_kind.hpp"
#include "records/session_settings.hpp"

namespace vorlik::db {

struct Thread {
  std::string id;
  std::string project_id;
  std::string title;
  bool archived = false;
  ThreadKind kind = ThreadKind::build;
  std::optional<std::string> flow_id;
  std::optional<records::SessionConfig> session;
  std::optional<std::string> branch_name;
  std::optional<std::string> folder_id;
  std::optional<std::string> auto_title_generated_at;
  bool title_manually_edited = false;
  std::string created_at;
  std::string updated_at;

  friend bool operator==(const Thread&, const Thread&) = default;
};

// A stored session that does not read gives a thread without session (and one diagnostic line),
// never a failed read.
DbResult<Thread> read_thread_row(const Row& row);

Result<std::optional<Thread>> get_thread_row(Db& db, std::string_view id);

// A thread about to be stored, its values already checked.
struct NewThread {
  std::string project_id;
  std::optional<std::string> title;
  ThreadKind kind = ThreadKind::build;
  std::optional<std::string> flow_id;
  std::optional<records::SessionConfig> session;
};

// A title with nothing but white space (or none) becomes "New thread", not marked as the user's.
Result<Thread> insert_thread_row(Db& db, const NewThread& thread);

// Most recently changed first; archived threads only when asked for.
Result<std::vector<Thread>> list_thread_rows(Db& db, std::string_view project_id,
                                             bool include_archived);
// The same threads written into `out` as a JSON array of the records, row by row as they are read.
Result<void> write_thread_rows(Db& db, std::string_view project_id, bool include_archived,
                               std::string& out);

// A member that is set, possibly to none. Outer none: leave the column as it is.
template <typename T>
using ColumnChange = std::optional<std::optional<T>>;

// The checked changes of one thread, written together.
struct ThreadUpdate {
  // Stored as the user's own title.
  std::optional<std::string> title;
  std::optional<bool> archived;
  ColumnChange<std::string> flow_id;
  ColumnChange<records::SessionConfig> session;
  ColumnChange<std::string> branch_name;
  ColumnChange<std::string> folder_id;

  bool empty() const {
    return !title && !archived && !flow_id && !session && !branch_name && !folder_id;
  }
};

// Writes every change in one statement with one `updated_at`, so either all of them are stored
// or none. None when no thread has that id.
Result<std::optional<Thread>> update_thread_row(Db& db, std::string_view id,
                                                const ThreadUpdate& update);

// Whether a thread was deleted; its messages, runs, changes and links go with it.
Result<bool> delete_thread_row(Db& db, std::string_view id);

// Stamps the thread as changed now; no thread with the id is not an error.
Result<void> touch_thread_row(Db& db, std::string_view id);

// Whether the thread may still get an automatic title: none generated yet, none set by hand.
Result<bool> thread_wants_auto_title(Db& db, std::string_view id);

// Stores a generated title unless one was generated or set by hand meanwhile; the thread as
// stored, or none when the title was not taken.
Result<std::optional<Thread>> store_auto_title(Db& db, std::string_view id, std::string_view title);

}  // namespace vorlik::db

namespace vorlik {

template <>
struct JsonShape<db::Thread> {
  static constexpr std::string_view name = "Thread";
  static constexpr auto fields = std::tuple{
      json_field("id", &db::Thread::id),
      json_field("projectId", &db::Thread::project_id),
      json_field("title", &db::Thread::title),
      json_field("archived", &db::Thread::archived),
      json_field("kind", &db::Thread::kind),
      json_field("flowId", &db::Thread::flow_id),
      json_field("session", &db::Thread::session),
      json_field("branchName", &db::Thread::branch_name),
      json_field("folderId", &db::Thread::folder_id),
      json_field("autoTitleGeneratedAt", &db::Thread::auto_title_generated_at),
      json_field("titleManuallyEdited", &db::Thread::title_manually_edited),
      json_field("createdAt", &db::Thread::created_at),
      json_field("updatedAt", &db::Thread::updated_at),
  };
};

}  // namespace vorlik
