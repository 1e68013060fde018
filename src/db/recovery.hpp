#pragma once

#include <cstdint>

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

}  // namespace vorlik::db
