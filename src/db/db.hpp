#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "db/connection.hpp"
#include "db/db_error.hpp"

namespace vorlik::db {

class DbLock;

// The process's one database connection behind a lock. Every statement sequence of the
// process goes through `lock_db`, so the connection is used by one holder at a time.
// Shared by reference counting (std::shared_ptr<Db>); the connection closes with the last owner.
class Db {
 public:
  explicit Db(Connection connection) : connection_(std::move(connection)) {}
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

 private:
  friend class DbLock;
  friend DbLock lock_db(Db& db);

  std::mutex mutex_;
  // Set when a holder unwound with an exception while holding the lock.
  bool poisoned_ = false;
  Connection connection_;
};

// Exclusive use of the connection for as long as it lives. Not re-entrant: a holder never
// takes the lock a second time.
class DbLock {
 public:
  DbLock(DbLock&&) noexcept = default;
  DbLock& operator=(DbLock&&) = delete;
  ~DbLock();

  Connection& connection() { return db_->connection_; }
  Connection* operator->() { return &db_->connection_; }

 private:
  friend DbLock lock_db(Db& db);
  explicit DbLock(Db& db);

  std::unique_lock<std::mutex> lock_;
  Db* db_;
  int uncaught_at_entry_;
};

// Takes the lock, blocking. When the previous holder ended abnormally (it unwound while holding
// the lock, or left a transaction open) its work is rolled back first; the outcome of that
// ROLLBACK is ignored, since there may be nothing left to roll back.
DbLock lock_db(Db& db);

// A transaction on a held connection: rolled back on every path that does not commit. Declare it
// after the DbLock it runs under, so it ends while the lock is still held.
class Transaction {
 public:
  // `begin_sql` is "BEGIN DEFERRED" unless the caller needs another mode.
  static DbResult<Transaction> begin(Connection& connection,
                                     std::string_view begin_sql = "BEGIN DEFERRED");
  Transaction(Transaction&& other) noexcept
      : connection_(std::exchange(other.connection_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  // COMMIT; when it fails the transaction is still open, so it is rolled back and the
  // commit's own failure is reported.
  DbResult<void> commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;
};

// Copies the write-ahead log into the database file and empties it.
Result<void> checkpoint_wal(Db& db);

// Executes "COMMIT" on a held connection, for callers that began the transaction themselves.
DbResult<void> commit_transaction(Connection& connection);

}  // namespace vorlik::db
