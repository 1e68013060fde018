#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "db/connection.hpp"

namespace vorlik::db {

// Where the pre-migration backup of `database` taken at `stamp` goes (the name may still get a
// number when it is taken).
std::filesystem::path backup_path_for(const std::filesystem::path& database,
                                      std::string_view stamp);

// Copies the open database beside its file under a name no earlier start has used (0600, as
// the database). A copy byte-identical to the newest earlier backup of the same file is dropped
// again, so a migration that keeps failing does not add a full copy at every start.
Result<void> write_backup(Connection& connection, const std::filesystem::path& database);

}  // namespace vorlik::db
