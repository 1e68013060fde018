#pragma once

#include "db/connection.hpp"

namespace vorlik::db {

// Gives `connection` a json_valid that answers as SQLite's own, several times faster on large
// texts: a text simdjson's strict reader accepts is valid by every rule SQLite applies (its
// rules are looser: deeper nesting, any bytes inside strings, numbers of any size), and every
// other value is answered by SQLite's own function on a private in-memory connection. For a
// connection that only checks a file: its integrity check evaluates each stored run state's
// CHECK constraint through this function.
DbResult<void> install_fast_json_valid(Connection& connection);

}  // namespace vorlik::db
