#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "db/db.hpp"
#include "db/repos/threads.hpp"
#include "services/runs_in_progress.hpp"
#include "services/thread_rules.hpp"

namespace vorlik::services {

// A member that is absent (outer none), null (inner none) or a value.
template <typename T>
using Member = std::optional<std::optional<T>>;

struct CreateThreadInput {
  std::optional<std::string> kind;
  std::optional<std::string> title;
  std::optional<std::string> flow_id;
  // Absent: the default session; null: none.
  Member<SessionInput> session;
};

// Every member optional. Null leaves the title and the archive flag as they are, and clears
// the others.
struct ThreadPatch {
  std::optional<std::string> title;
  std::optional<bool> archived;
  Member<std::string> flow_id;
  Member<SessionInput> session;
  Member<std::string> branch_name;
  Member<std::string> folder_id;
};

Result<db::Thread> create_thread(db::Db& db, std::string_view project_id,
                                 const CreateThreadInput& input);

// Checks every member before anything is written, then writes them together: a refused patch
// changes nothing.
Result<db::Thread> update_thread(db::Db& db, const RunsInProgress& runs, std::string_view id,
                                 const ThreadPatch& patch);

Result<std::vector<db::Thread>> list_threads(db::Db& db, std::string_view project_id,
                                             bool include_archived);
// The same threads written into `out` as their JSON array.
Result<void> write_threads(db::Db& db, std::string_view project_id, bool include_archived,
                           std::string& out);

}  // namespace vorlik::services
