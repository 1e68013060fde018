#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/db.hpp"

namespace vorlik::db {

// Rewrites the stored state of every run a previous process left running so that it reads as
// cancelled at `now_millis`, its running steps as skipped (or error), and fills missing end
// times. Only the stored JSON changes; nothing is re-run. Rows are read one at a time so the
// pass needs memory for one state, whatever the table holds; a fast filter passes over the rows
// that need nothing.
Result<void> recover_interrupted_runs(Db& db, std::int64_t now_millis);
Result<void> recover_interrupted_runs(Db& db);

// The first half of the pass, which only reads: the ids of the rows the fast filter cannot
// clear, through any connection to the file. A failure when `stop` was requested part way.
DbResult<std::vector<std::string>> find_repair_candidates(Connection& connection,
                                                          std::stop_token stop = {});

// The second half: the strict repair of the rows `find_repair_candidates` named, when nothing
// has written to the runs since it read them.
Result<void> repair_candidates(Db& db, const std::vector<std::string>& ids);

}  // namespace vorlik::db
