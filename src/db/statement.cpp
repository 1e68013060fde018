#include "db/statement.hpp"

#include <simdjson.h>
#include <sqlite3.h>

#include <cstring>

#include "core/utf8.hpp"
#include "db/connection.hpp"

namespace vorlik::db {
namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

// Every text a row hands out passes here. Most are short (ids, times, roles), and the vectorised
// check costs a call through its processor dispatch per text, more than it saves on a few dozen
// bytes, so those are checked in line, eight ASCII bytes at a time.
bool valid_utf8(std::string_view text) {
  constexpr std::size_t kShort = 64;
  if (text.size() <= kShort) return is_valid_utf8(text);
  return simdjson::validate_utf8(text.data(), text.size());
}

DbError wrong_type(std::string_view column, int type, std::string_view wanted) {
  return read_error("column `" + std::string(column) + "` holds " + storage_class_name(type) +
                    ", expected " + std::string(wanted));
}

}  // namespace

DbResult<int> Row::index_of(std::string_view column) const {
  // Readers mostly ask for a statement's columns in its order: the search starts after the
  // column this thread found last in the same statement, so reading a row costs one comparison
  // a column rather than a scan each.
  thread_local const sqlite3_stmt* last_statement = nullptr;
  thread_local int next_index = 0;
  const int count = sqlite3_column_count(statement_);
  const int first = last_statement == statement_ ? next_index : 0;
  for (int step = 0; step < count; ++step) {
    const int index = (first + step) % count;
    const char* name = sqlite3_column_name(statement_, index);
    if (name != nullptr && column == name) {
      last_statement = statement_;
      next_index = index + 1;
      return index;
    }
  }
  return db_fail(read_error("no column named `" + std::string(column) + "`"));
}

DbResult<std::string_view> Row::unchecked_text(int index, std::string_view name) const {
  auto text = TRY(optional_unchecked_text(index, name));
  if (!text) return db_fail(wrong_type(name, SQLITE_NULL, "TEXT"));
  return *text;
}

DbError Row::not_utf8(std::string_view column) {
  return read_error("column `" + std::string(column) + "` holds text that is not valid UTF-8");
}

DbResult<std::string_view> Row::text_view_value(int index, std::string_view name) const {
  const auto value = TRY(unchecked_text(index, name));
  if (!valid_utf8(value)) return db_fail(not_utf8(name));
  return value;
}

DbResult<std::string> Row::text_value(int index, std::string_view name) const {
  return std::string(TRY(text_view_value(index, name)));
}

DbResult<std::int64_t> Row::integer_value(int index, std::string_view name) const {
  const int type = sqlite3_column_type(statement_, index);
  if (type != SQLITE_INTEGER) return db_fail(wrong_type(name, type, "INTEGER"));
  return static_cast<std::int64_t>(sqlite3_column_int64(statement_, index));
}

DbResult<std::string> Row::text(std::string_view column) const {
  const int index = TRY(index_of(column));
  return text_value(index, column);
}

DbResult<std::string_view> Row::text_view(std::string_view column) const {
  const int index = TRY(index_of(column));
  return text_view_value(index, column);
}

DbResult<std::string_view> Row::text_view(int index, std::string_view column) const {
  return text_view_value(index, column);
}

DbResult<std::optional<std::string>> Row::optional_text(std::string_view column) const {
  const auto text = TRY(optional_text_view(column));
  if (!text) return std::nullopt;
  return std::string(*text);
}

DbResult<std::optional<std::string_view>> Row::optional_text_view(std::string_view column) const {
  const int index = TRY(index_of(column));
  return optional_text_view(index, column);
}

DbResult<std::optional<std::string_view>> Row::optional_text_view(int index,
                                                                  std::string_view column) const {
  if (sqlite3_column_type(statement_, index) == SQLITE_NULL) return std::nullopt;
  return TRY(text_view_value(index, column));
}

DbResult<std::optional<std::string_view>> Row::optional_unchecked_text(
    int index, std::string_view column) const {
  // The column's value is looked up once for its type, bytes and size, where each
  // sqlite3_column_* call would look it up again: a list of long rows reads thousands. SQLite
  // asks that such a value be read only while its connection is held; ours are opened without
  // SQLite's mutex and read under the database lock.
  sqlite3_value* value = sqlite3_column_value(statement_, index);
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) return std::nullopt;
  if (type != SQLITE_TEXT) return db_fail(wrong_type(column, type, "TEXT"));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return std::string_view(bytes != nullptr ? bytes : "",
                          static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

DbResult<std::int64_t> Row::integer(std::string_view column) const {
  const int index = TRY(index_of(column));
  return integer_value(index, column);
}

DbResult<std::optional<std::int64_t>> Row::optional_integer(std::string_view column) const {
  const int index = TRY(index_of(column));
  if (sqlite3_column_type(statement_, index) == SQLITE_NULL) return std::nullopt;
  return TRY(integer_value(index, column));
}

DbResult<std::optional<double>> Row::optional_real(std::string_view column) const {
  const int index = TRY(index_of(column));
  const int type = sqlite3_column_type(statement_, index);
  if (type == SQLITE_NULL) return std::nullopt;
  // A REAL column of a STRICT table may still hand back an integral value as INTEGER.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
    return db_fail(wrong_type(column, type, "REAL"));
  return sqlite3_column_double(statement_, index);
}

DbResult<bool> Row::flag(std::string_view column) const {
  return TRY(integer(column)) == 1;
}

DbResult<bool> Row::flag(int index, std::string_view column) const {
  return TRY(integer_value(index, column)) == 1;
}

DbResult<std::string> Row::text_at(int index) const {
  if (index < 0 || index >= sqlite3_column_count(statement_)) {
    return db_fail(read_error("no column at index " + std::to_string(index)));
  }
  return text_value(index, sqlite3_column_name(statement_, index));
}

DbResult<std::int64_t> Row::integer_at(int index) const {
  if (index < 0 || index >= sqlite3_column_count(statement_)) {
    return db_fail(read_error("no column at index " + std::to_string(index)));
  }
  return integer_value(index, sqlite3_column_name(statement_, index));
}

Statement::Statement(Connection* owner, sqlite3_stmt* statement, std::string cache_key)
    : owner_(owner), statement_(statement), cache_key_(std::move(cache_key)) {}

Statement::Statement(Statement&& other) noexcept
    : owner_(other.owner_),
      statement_(std::exchange(other.statement_, nullptr)),
      cache_key_(std::move(other.cache_key_)) {}

Statement::~Statement() {
  if (statement_ == nullptr) return;
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  if (cache_key_.empty()) {
    sqlite3_finalize(statement_);
  } else {
    owner_->give_back(std::move(cache_key_), statement_);
  }
}

DbResult<void> Statement::check(int code) {
  if (code == SQLITE_OK) return {};
  return db_fail(sqlite_error(owner_->handle(), code));
}

DbResult<void> Statement::bind(int index, std::string_view text) {
  // A null pointer would bind NULL, not the empty text.
  const char* data = text.data() != nullptr ? text.data() : "";
  return check(
      sqlite3_bind_text64(statement_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

DbResult<void> Statement::bind(int index, const std::string& text) {
  return bind_string(index, text, false);
}

DbResult<void> Statement::bind(int index, HeldText held) {
  // The loan's end resets the statement and clears its bindings, before the text can go.
  return bind_string(index, held.text, true);
}

DbResult<void> Statement::bind_string(int index, const std::string& text, bool held) {
  const auto keep = held ? SQLITE_STATIC : SQLITE_TRANSIENT;
  // A length that counted the terminator would store it as part of the value; only "up to the
  // first zero byte" makes SQLite both keep the value exact and know the terminator is there.
  if (std::strlen(text.c_str()) != text.size()) {
    return check(
        sqlite3_bind_text64(statement_, index, text.data(), text.size(), keep, SQLITE_UTF8));
  }
  return check(sqlite3_bind_text(statement_, index, text.c_str(), -1, keep));
}

DbResult<void> Statement::bind(int index, double value) {
  return check(sqlite3_bind_double(statement_, index, value));
}

DbResult<void> Statement::bind(int index, std::nullopt_t) {
  return check(sqlite3_bind_null(statement_, index));
}

DbResult<void> Statement::bind_int64(int index, std::int64_t value) {
  return check(sqlite3_bind_int64(statement_, index, value));
}

DbResult<bool> Statement::step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return db_fail(sqlite_error(owner_->handle(), code));
}

DbResult<void> Statement::finish_write() {
  if (sqlite3_stmt_readonly(statement_) != 0) return {};
  return run();
}

DbResult<void> Statement::run() {
  for (;;) {
    const bool has_row = TRY(step());
    if (!has_row) return {};
  }
}

}  // namespace vorlik::db
