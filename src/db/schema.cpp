/*
 * Moves a database from the version in its `user_version` up to a wanted one.
 * `run_migrations_up_to` picks the steps under the lock, `migrate_one` gives each its own
 * transaction, and `apply_step` does the work inside it. The new version is written in that same
 * transaction, so a failed step leaves the database at the last finished one and a later run goes
 * on from there.
 */
#include "db/schema.hpp"

#include <fmt/format.h>

#include "core/log.hpp"
#include "db/migrations.hpp"

namespace vorlik::db {
namespace {

// Steps 3.3 to 3.5 of one migration; the caller rolls back when they fail.
Result<std::vector<std::string>> apply_step(Connection& connection, const Migration& step) {
  std::vector<std::string> notes;
  if (step.prepare != nullptr) notes = TRY(step.prepare(connection));
  TRY(connection.execute(step.sql));
  TRY(connection.execute(fmt::format("PRAGMA user_version = {}", step.version)));
  if (step.foreign_keys_off) {
    auto check = TRY(connection.prepare("PRAGMA foreign_key_check"));
    if (TRY(check.step())) {
      return fail(500, fmt::format("PRAGMA foreign_key_check found orphaned rows after migration "
                                   "to schema version {}",
                                   step.version));
    }
  }
  return notes;
}

Result<void> migrate_one(Connection& connection, const Migration& step) {
  if (step.foreign_keys_off) TRY(connection.execute("PRAGMA foreign_keys = OFF"));
  if (auto begun = connection.execute("BEGIN"); !begun) {
    if (step.foreign_keys_off) (void)connection.execute("PRAGMA foreign_keys = ON");
    return std::unexpected(AppError(begun.error()));
  }
  auto notes = apply_step(connection, step);
  if (!notes) {
    (void)connection.execute("ROLLBACK");
    if (step.foreign_keys_off) (void)connection.execute("PRAGMA foreign_keys = ON");
    return std::unexpected(std::move(notes).error());
  }
  TRY(connection.execute("COMMIT"));
  // Logged only once the commit has succeeded, so a step that was rolled back reports no notes.
  for (const auto& line : *notes) log_plain_line(line);  // each note carries its own tag
  if (step.foreign_keys_off) TRY(connection.execute("PRAGMA foreign_keys = ON"));
  return {};
}

}  // namespace

DbResult<int> read_user_version(Connection& connection) {
  auto statement = TRY(connection.prepare("PRAGMA user_version"));
  const auto version = TRY(statement.one([](const Row& row) { return row.integer_at(0); }));
  return static_cast<int>(version);
}

Result<void> run_migrations_up_to(Db& db, int version) {
  auto lock = lock_db(db);
  const int current = TRY(read_user_version(lock.connection()));
  for (const Migration& step : migrations()) {
    // From version 3 with a target of 5, steps 4 and 5 run. `current` is read once before the
    // loop, so the list has to be in ascending order.
    if (step.version <= current || step.version > version) continue;
    TRY(migrate_one(lock.connection(), step));
  }
  return {};
}

Result<void> run_migrations(Db& db) {
  TRY(run_migrations_up_to(db, kSchemaVersion));
  // Indexes beyond the versioned schema, made wherever they are missing; only on the schema
  // they were written for, and without touching its version.
  auto lock = lock_db(db);
  // A database from a newer schema reaches this line unmigrated and returns success without the
  // index.
  if (TRY(read_user_version(lock.connection())) != kSchemaVersion) return {};
  TRY(
      lock->execute("CREATE INDEX IF NOT EXISTS idx_thread_changes_thread_run_path\n"
                    "ON thread_changes(thread_id, run_id, file_path)"));
  return {};
}

}  // namespace vorlik::db
