#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <utility>

#include "db/db_error.hpp"
#include "db/statement.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace vorlik::db {

// One open SQLite connection with a small cache of prepared statements keyed by their exact
// text. Not thread-safe on its own: `Db` serialises every use of it.
class Connection {
 public:
  static constexpr std::size_t kStatementCacheCapacity = 16;

  // Takes ownership of an open handle.
  explicit Connection(sqlite3* handle) : handle_(handle) {}
  Connection(Connection&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {
    idle_.swap(other.idle_);
  }
  Connection& operator=(Connection&&) = delete;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens (and creates when missing) a database file read-write, or a private in-memory
  // database for ":memory:".
  static DbResult<Connection> open(const std::string& path);

  enum class Access { read_only, read_write };
  // Opens a file that exists already (never creates it) through the named file layer, or
  // SQLite's default one for null.
  static DbResult<Connection> open_existing(const std::string& path, Access access,
                                            const char* vfs);

  sqlite3* handle() const { return handle_; }

  // Runs one or more statements separated by semicolons, ignoring any rows they yield.
  DbResult<void> execute(std::string_view sql);

  // Prepared once per text and reused; goes back to the cache when the loan ends.
  DbResult<Statement> prepare_cached(std::string_view sql);
  // Prepared for this one use (statements built at run time, or used inside a caller's
  // transaction) and released afterwards.
  DbResult<Statement> prepare(std::string_view sql);

  // Whether no transaction is open.
  bool autocommit() const;

  // How many rows the last finished INSERT, UPDATE or DELETE changed.
  std::int64_t affected_rows() const;

  // How many statements wait in the cache (for tests and benchmarks).
  std::size_t cached_statement_count() const { return idle_.size(); }
  // How many statements this connection has compiled so far.
  std::size_t prepare_count() const { return prepare_count_; }

 private:
  friend class Statement;
  void give_back(std::string key, sqlite3_stmt* statement);
  DbResult<sqlite3_stmt*> compile(std::string_view sql);

  sqlite3* handle_ = nullptr;
  // Most recently used first; a statement on loan is not in the list.
  std::list<std::pair<std::string, sqlite3_stmt*>> idle_;
  std::size_t prepare_count_ = 0;
};

}  // namespace vorlik::db
