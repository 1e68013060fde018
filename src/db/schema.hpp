#pragma once

#include "core/error.hpp"
#include "db/db.hpp"

namespace vorlik::db {

// Brings the schema to the current version, one transaction per step, under the handle's lock.
// A database at or above the current version is left as it is. The indexes the queries need
// beyond the versioned schema are made where missing.
Result<void> run_migrations(Db& db);

// The same, stopping at `version` (fixtures of older schemas are built with it).
Result<void> run_migrations_up_to(Db& db, int version);

// The schema version kept in the database's user_version.
DbResult<int> read_user_version(Connection& connection);

}  // namespace vorlik::db
