/*
 * Implements the lock around the shared connection and the transactions run under it. A lock that
 * ends by exception leaves a mark, and the next `lock_db` rolls back before lending the
 * connection.
 */
#include "db/db.hpp"

#include <exception>

namespace vorlik::db {

DbLock::DbLock(Db& db)
    : lock_(db.mutex_), db_(&db), uncaught_at_entry_(std::uncaught_exceptions()) {}

DbLock::~DbLock() {
  // Compared with the count at entry, so a lock taken by cleanup code during an earlier unwinding
  // does not poison the connection.
  if (lock_.owns_lock() && std::uncaught_exceptions() > uncaught_at_entry_) db_->poisoned_ = true;
}

DbLock lock_db(Db& db) {
  DbLock lock(db);
  if (db.poisoned_ || !db.connection_.autocommit()) {
    db.poisoned_ = false;
    (void)db.connection_.execute("ROLLBACK");
  }
  return lock;
}

DbResult<Transaction> Transaction::begin(Connection& connection, std::string_view begin_sql) {
  TRY(connection.execute(begin_sql));
  return Transaction(connection);
}

Transaction::~Transaction() {
  if (connection_ != nullptr) (void)connection_->execute("ROLLBACK");
}

DbResult<void> Transaction::commit() {
  // Cleared before COMMIT runs, so the destructor has nothing left to roll back; call `commit`
  // once only.
  Connection* connection = std::exchange(connection_, nullptr);
  auto committed = connection->execute("COMMIT");
  // SQLite ends the transaction itself after some failures, hence the autocommit check.
  if (!committed && !connection->autocommit()) (void)connection->execute("ROLLBACK");
  return committed;
}

Result<void> checkpoint_wal(Db& db) {
  auto lock = lock_db(db);
  TRY(lock->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
  return {};
}

DbResult<void> commit_transaction(Connection& connection) {
  return connection.execute("COMMIT");
}

}  // namespace vorlik::db
