#pragma once

#include <string>
#include <vector>

#include "db/connection.hpp"

namespace vorlik::db {

inline constexpr int kSchemaVersion = 17;

// One numbered schema step. Steps that rebuild a table whose rows other tables reference run
// with foreign keys switched off and are checked with foreign_key_check before they commit.
struct Migration {
  int version = 0;
  bool foreign_keys_off = false;
  std::string sql;
  // Runs inside the step's transaction before `sql`; returns diagnostic lines that are
  // written once the step has committed.
  DbResult<std::vector<std::string>> (*prepare)(Connection&) = nullptr;
};

// The 17 steps, in order; step i brings the schema from version i - 1 to i.
const std::vector<Migration>& migrations();

}  // namespace vorlik::db
