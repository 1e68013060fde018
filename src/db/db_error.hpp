#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/error.hpp"

struct sqlite3;

namespace vorlik::db {

// A failure of the database layer, before it is mapped for a caller. Connection-level
// helpers return it unmapped so that code inside a transaction can tell "no row" apart;
// it converts to the "Database error: …" AppError wherever a Result<T> is expected.
struct DbError {
  static constexpr int kNoRow = -1;
  static constexpr int kReadError = -2;

  int code = 1;
  std::string message;

  bool is_no_row() const { return code == kNoRow; }
  operator AppError() const { return app_error_from_db(message); }  // NOLINT: implicit by design
};

template <typename T>
using DbResult = Expected<T, DbError>;

// "Query returned no rows": what a one-row step or a write with RETURNING reports without a row.
DbError no_row_error();

// A column that is missing or holds a value the reader cannot take.
DbError read_error(std::string message);

// A column whose text is none of the names its value may take.
DbError unknown_name_error(std::string_view column);

// SQLite's own text for the connection's last failure (falls back to the code's text).
DbError sqlite_error(sqlite3* connection, int code);

inline std::unexpected<DbError> db_fail(DbError error) {
  return std::unexpected(std::move(error));
}

}  // namespace vorlik::db
