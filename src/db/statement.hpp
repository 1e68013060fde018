#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/db_error.hpp"

struct sqlite3_stmt;

namespace vorlik::db {

class Connection;

// Text its owner keeps alive and unchanged until the statement's loan ends, as an argument of
// the call that binds and steps it: bound in place, where other text is copied first.
struct HeldText {
  const std::string& text;
};

// One result row of a stepped statement. Columns are found by name so that `SELECT *` and
// `RETURNING *` keep working whatever order a table's columns stand in.
class Row {
 public:
  explicit Row(sqlite3_stmt* statement) : statement_(statement) {}

  DbResult<std::string> text(std::string_view column) const;
  // The same without a copy, valid until the statement steps again.
  DbResult<std::string_view> text_view(std::string_view column) const;
  DbResult<std::optional<std::string>> optional_text(std::string_view column) const;
  DbResult<std::optional<std::string_view>> optional_text_view(std::string_view column) const;
  DbResult<std::int64_t> integer(std::string_view column) const;
  DbResult<std::optional<std::int64_t>> optional_integer(std::string_view column) const;
  DbResult<std::optional<double>> optional_real(std::string_view column) const;
  // Flags hold 0/1; anything but exactly 1 reads as false.
  DbResult<bool> flag(std::string_view column) const;

  // Where `column` stands in the row, so that the many rows of one statement are read by
  // position rather than searched by name each time.
  DbResult<int> column_index(std::string_view column) const { return index_of(column); }
  // The readers above for the column at `index`, which `column` names in their errors.
  DbResult<std::string_view> text_view(int index, std::string_view column) const;
  DbResult<std::optional<std::string_view>> optional_text_view(int index,
                                                               std::string_view column) const;
  DbResult<bool> flag(int index, std::string_view column) const;
  // The bytes of the TEXT column at `index` (none for NULL) not yet checked as UTF-8, for a
  // writer that checks them as it copies them and fails with `not_utf8` as the readers do.
  DbResult<std::string_view> unchecked_text(int index, std::string_view column) const;
  DbResult<std::optional<std::string_view>> optional_unchecked_text(int index,
                                                                    std::string_view column) const;
  static DbError not_utf8(std::string_view column);

  // For statements that select a single value (an EXISTS test, a list of ids).
  DbResult<std::string> text_at(int index) const;
  DbResult<std::int64_t> integer_at(int index) const;

 private:
  DbResult<int> index_of(std::string_view column) const;
  DbResult<std::string> text_value(int index, std::string_view name) const;
  DbResult<std::string_view> text_view_value(int index, std::string_view name) const;
  DbResult<std::int64_t> integer_value(int index, std::string_view name) const;

  sqlite3_stmt* statement_;
};

// A column's position, found by name in the first row that asks for it and kept for the other
// rows of the same statement.
class ColumnPosition {
 public:
  DbResult<int> in(const Row& row, std::string_view column) {
    if (index_ < 0) index_ = TRY(row.column_index(column));
    return index_;
  }

 private:
  int index_ = -1;
};

// A prepared statement on loan. Whatever happens, it is reset when the loan ends and,
// when it came from the connection's cache, handed back to it.
class Statement {
 public:
  Statement(Connection* owner, sqlite3_stmt* statement, std::string cache_key);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  DbResult<void> bind(int index, std::string_view text);
  // A string's text ends in a terminator, which SQLite is told of when no other zero byte comes
  // first: a CHECK that reads the value as text (json_valid) then uses it in place, where a
  // value of known length would be copied once more to terminate it.
  DbResult<void> bind(int index, const std::string& text);
  DbResult<void> bind(int index, HeldText held);
  DbResult<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  DbResult<void> bind(int index, double value);
  DbResult<void> bind(int index, std::nullopt_t);
  template <std::integral I>
  DbResult<void> bind(int index, I value) {
    return bind_int64(index, static_cast<std::int64_t>(value));
  }
  template <typename T>
  DbResult<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, std::nullopt);
    return bind(index, *value);
  }

  // Binds the values to ?1, ?2, … in order.
  template <typename... Values>
  DbResult<void> bind_all(const Values&... values) {
    int index = 0;
    DbResult<void> result;
    ((result = result ? bind(++index, values) : result), ...);
    return result;
  }

  // Steps once: true when a row is ready to read with row(), false when the statement is done.
  DbResult<bool> step();
  Row row() const { return Row(statement_); }

  // Steps to the end, ignoring any rows.
  DbResult<void> run();

  // The first row read with `reader`; "no row" is an error. A write (`RETURNING`) is then
  // stepped to its end, so that a failure to store it (a full disk, a failed automatic
  // commit) is this call's failure rather than something a reset would swallow.
  template <typename Reader>
  auto one(Reader&& reader) -> decltype(reader(std::declval<const Row&>())) {
    auto has_row = step();
    if (!has_row) return std::unexpected(std::move(has_row).error());
    if (!*has_row) return std::unexpected(no_row_error());
    auto record = reader(row());
    if (!record) return record;
    if (auto finished = finish_write(); !finished) return std::unexpected(finished.error());
    return record;
  }

  // The first row read with `reader`, or nothing when there is none.
  template <typename Reader>
  auto optional(Reader&& reader) -> DbResult<
      std::optional<typename decltype(reader(std::declval<const Row&>()))::value_type>> {
    auto record = one(reader);
    if (!record) {
      if (record.error().is_no_row()) return std::nullopt;
      return std::unexpected(std::move(record).error());
    }
    return std::move(*record);
  }

  // Every row in the statement's order; the first row that does not read fails the whole list.
  template <typename Reader>
  auto all(Reader&& reader)
      -> DbResult<std::vector<typename decltype(reader(std::declval<const Row&>()))::value_type>> {
    std::vector<typename decltype(reader(std::declval<const Row&>()))::value_type> records;
    for (;;) {
      auto has_row = step();
      if (!has_row) return std::unexpected(std::move(has_row).error());
      if (!*has_row) return records;
      auto record = reader(row());
      if (!record) return std::unexpected(std::move(record).error());
      records.push_back(std::move(*record));
    }
  }

 private:
  DbResult<void> bind_int64(int index, std::int64_t value);
  DbResult<void> bind_string(int index, const std::string& text, bool held);
  DbResult<void> check(int code);
  // Steps a statement that changes the database to its end; nothing for a read.
  DbResult<void> finish_write();

  Connection* owner_;
  sqlite3_stmt* statement_;
  std::string cache_key_;
};

}  // namespace vorlik::db
