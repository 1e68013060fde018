/*
 * Wraps a SQLite connection and keeps a small cache of compiled statements keyed by their SQL
 * text. prepare_cached lends a statement out by removing it from idle_, and give_back puts it at
 * the front again, so idle_ holds only statements nobody is using. Its order runs from most to
 * least recently returned, which decides what is dropped when the cache is full. SQLite failures
 * come back as DbResult errors.
 */
#include "db/connection.hpp"

#include <sqlite3.h>

#include <algorithm>

namespace vorlik::db {

Connection::~Connection() {
  // Cached statements are finalized before the close; sqlite3_close_v2 keeps the underlying
  // connection alive while unfinalized statements remain.
  for (auto& [key, statement] : idle_) sqlite3_finalize(statement);
  if (handle_ != nullptr) sqlite3_close_v2(handle_);
}

namespace {

DbResult<Connection> open_with_flags(const std::string& path, int flags, const char* vfs) {
  sqlite3* handle = nullptr;
  // NOMUTEX turns off SQLite's own locking per connection, so two threads must not use one
  // connection at the same time.
  const int code = sqlite3_open_v2(path.c_str(), &handle, flags | SQLITE_OPEN_NOMUTEX, vfs);
  // SQLite usually hands out a handle even when opening fails. Taking ownership before the check
  // closes it on both paths, and keeps it open while the error is read from it.
  Connection connection(handle);
  if (code != SQLITE_OK) return db_fail(sqlite_error(handle, code));
  return connection;
}

}  // namespace

DbResult<Connection> Connection::open(const std::string& path) {
  return open_with_flags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
}

DbResult<Connection> Connection::open_existing(const std::string& path, Access access,
                                               const char* vfs) {
  return open_with_flags(
      path, access == Access::read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, vfs);
}

DbResult<void> Connection::execute(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
  const std::string text(sql);
  char* message = nullptr;
  const int code = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &message);
  if (code == SQLITE_OK) return {};
  DbError error{code, message != nullptr ? message : sqlite3_errstr(code)};
  // The message belongs to SQLite's allocator and is released after DbError is built from it;
  // freeing null does nothing.
  sqlite3_free(message);
  return db_fail(std::move(error));
}

DbResult<sqlite3_stmt*> Connection::compile(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  const int code =
      sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (code != SQLITE_OK) return db_fail(sqlite_error(handle_, code));
  // Counts successful compilations only, so a cache hit leaves it unchanged.
  ++prepare_count_;
  return statement;
}

DbResult<Statement> Connection::prepare_cached(std::string_view sql) {
  auto found = std::find_if(idle_.begin(), idle_.end(),
                            [&](const auto& entry) { return entry.first == sql; });
  if (found != idle_.end()) {
    sqlite3_stmt* statement = found->second;
    // Taking the entry out stops a nested call with the same SQL from getting this statement while
    // it is in use.
    idle_.erase(found);
    return Statement(this, statement, std::string(sql));
  }
  // Not idle: either never prepared, or on loan to an outer caller (then this loan gets its
  // own copy, and the later of the two to come back is the one kept).
  auto statement = compile(sql);
  if (!statement) return std::unexpected(std::move(statement).error());
  return Statement(this, *statement, std::string(sql));
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
  auto statement = compile(sql);
  if (!statement) return std::unexpected(std::move(statement).error());
  return Statement(this, *statement, std::string());
}

void Connection::give_back(std::string key, sqlite3_stmt* statement) {
  auto same = std::find_if(idle_.begin(), idle_.end(),
                           [&](const auto& entry) { return entry.first == key; });
  // Happens after nested loans of one SQL text: the inner copy came back first, and the outer one
  // now replaces it, so a key appears at most once.
  if (same != idle_.end()) {
    sqlite3_finalize(same->second);
    idle_.erase(same);
  }
  idle_.emplace_front(std::move(key), statement);
  // Evicts from the back, where the statement returned longest ago sits.
  while (idle_.size() > kStatementCacheCapacity) {
    sqlite3_finalize(idle_.back().second);
    idle_.pop_back();
  }
}

bool Connection::autocommit() const {
  // SQLite reports zero while a transaction opened by BEGIN is active.
  return sqlite3_get_autocommit(handle_) != 0;
}

std::int64_t Connection::affected_rows() const {
  return sqlite3_changes64(handle_);
}

}  // namespace vorlik::db
