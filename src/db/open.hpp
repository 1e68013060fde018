#pragma once

#include <filesystem>
#include <memory>

#include "core/error.hpp"
#include "db/db.hpp"

namespace vorlik::db {

// Turns a database path into the shared handle: creates the folder, opens the file, refuses a
// file that fails the integrity check, backs up an older schema before migrating it, migrates,
// and repairs runs a previous process left running. A failure leaves the file's contents as
// they were before the failing step.
Result<std::shared_ptr<Db>> open_database(const std::filesystem::path& path);

// A private database in memory with the full schema, for running on when the file cannot be
// opened safely. Nothing in it outlives the process.
Result<std::shared_ptr<Db>> open_memory_database();

}  // namespace vorlik::db
