#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/connection.hpp"

namespace vorlik::db {

// While on, closing the connection leaves the write-ahead log as it is instead of copying it
// into the file: a refused file keeps its log, and so its unsaved writes, byte for byte.
DbResult<void> keep_log_on_close(Connection& connection, bool keep);

// The open's integrity check of the file `connection` holds open, with the first, read-only half
// of run recovery done beside it on a thread and a connection of its own, which are gone when
// this returns. Fails with the words the user sees. On success, the ids of the rows recovery
// must look at, or nothing when the scan could not read them on the current schema and recovery
// has to read them itself.
Result<std::optional<std::vector<std::string>>> check_integrity_beside_scan(
    Connection& connection, const std::filesystem::path& path);

}  // namespace vorlik::db
