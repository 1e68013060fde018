#include "db/db_error.hpp"

#include <sqlite3.h>

namespace vorlik::db {

DbError no_row_error() {
  return DbError{DbError::kNoRow, "Query returned no rows"};
}

DbError read_error(std::string message) {
  return DbError{DbError::kReadError, std::move(message)};
}

DbError unknown_name_error(std::string_view column) {
  return read_error("column `" + std::string(column) + "` holds an unknown name");
}

DbError sqlite_error(sqlite3* connection, int code) {
  const char* text = connection != nullptr ? sqlite3_errmsg(connection) : nullptr;
  // sqlite3_errmsg describes the most recent call only; when a later call succeeded in
  // between it says "not an error", so the code's own text is the better description.
  if (text == nullptr || (sqlite3_errcode(connection) & 0xff) != (code & 0xff)) {
    text = sqlite3_errstr(code);
  }
  return DbError{code, text};
}

}  // namespace vorlik::db
