#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "db/db.hpp"
#include "db/repos/agent_runs.hpp"
#include "db/repos/messages.hpp"
#include "db/repos/thread_changes.hpp"
#include "db/repos/threads.hpp"
#include "services/runs_in_progress.hpp"

namespace vorlik::services {

Result<db::Thread> get_thread(db::Db& db, std::string_view id);

// Refused with 409 while a run of the thread is registered, finished or not; the runs,
// messages and changes of the thread go with it, its files on disk stay.
Result<void> delete_thread(db::Db& db, const RunsInProgress& runs, std::string_view id);

// Oldest first.
Result<std::vector<db::Message>> list_thread_messages(db::Db& db, std::string_view id);
// The same messages written into `out` as their JSON array.
Result<void> write_thread_messages(db::Db& db, std::string_view id, std::string& out);

// Only the messages: runs, changes and the thread itself stay as they are.
Result<void> clear_thread_messages(db::Db& db, std::string_view id);

// Newest first; within one time by run id descending (changes without run last), then by path.
Result<std::vector<db::ThreadChange>> list_thread_changes(db::Db& db, std::string_view id);

// Newest first, child runs included.
Result<std::vector<db::ThreadRunItem>> list_thread_runs(db::Db& db, std::string_view id);

}  // namespace vorlik::services
