#include "db/open.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "core/time.hpp"
#include "core/utf8.hpp"
#include "db/migrations.hpp"
#include "db/recovery.hpp"
#include "db/schema.hpp"

namespace vorlik::db {
namespace fs = std::filesystem;
namespace {

constexpr int kBackupPagesPerStep = 100;
// Bounds the search for a free numbered backup name.
constexpr int kMaxBackupNumber = 1000;

bool holds_data(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return !error && size > 0;
}

Result<void> check_integrity(Connection& connection, const fs::path& path) {
  auto statement = TRY(connection.prepare("PRAGMA quick_check"));
  const std::string first = TRY(statement.one([](const Row& row) { return row.text_at(0); }));
  if (first == "ok") return {};
  return fail(500, fmt::format("The Vorlik database failed its integrity check: {}. The original "
                               "database was left untouched at {}.",
                               first, path_to_text(path)));
}

// Reserves a backup name that no earlier start has used, creating the file exclusively.
Result<fs::path> reserve_backup_file(const fs::path& database, std::string_view stamp) {
  const fs::path first = backup_path_for(database, stamp);
  for (int number = 1; number <= kMaxBackupNumber; ++number) {
    fs::path candidate = first;
    if (number > 1) {
      candidate.replace_filename(fmt::format("{}-{}.bak", first.stem().string(), number));
    }
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) {
      return fail(500, fmt::format("Cannot create the required pre-migration backup at {}: {}",
                                   path_to_text(candidate),
                                   std::error_code(errno, std::generic_category()).message()));
    }
  }
  return fail(500, fmt::format("Cannot create the required pre-migration backup at {}: {}",
                               path_to_text(first), "every numbered name is taken"));
}

DbResult<void> copy_database(Connection& source, const fs::path& target) {
  auto destination = TRY(Connection::open(target.string()));
  sqlite3_backup* backup =
      sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
  if (backup == nullptr) {
    return db_fail(sqlite_error(destination.handle(), sqlite3_errcode(destination.handle())));
  }
  int code = SQLITE_OK;
  do {
    code = sqlite3_backup_step(backup, kBackupPagesPerStep);
  } while (code == SQLITE_OK);
  sqlite3_backup_finish(backup);
  if (code != SQLITE_DONE) return db_fail(sqlite_error(destination.handle(), code));
  return {};
}

Result<void> write_backup(Connection& connection, const fs::path& database) {
  const std::string stamp = compact_utc_stamp(std::chrono::system_clock::now());
  const fs::path target = TRY(reserve_backup_file(database, stamp));
  if (auto copied = copy_database(connection, target); !copied) {
    // A partial copy must not pass for a backup later on.
    std::error_code ignored;
    fs::remove(target, ignored);
    return fail(500, fmt::format("Cannot create the required pre-migration backup at {}: {}",
                                 path_to_text(target), copied.error().message));
  }
  return {};
}

Result<std::shared_ptr<Db>> open_file(const fs::path& path) {
  if (const fs::path parent = path.parent_path(); !parent.empty()) {
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) return fail(500, "Cannot create data dir: " + error.message());
  }
  const bool had_data = holds_data(path);
  Connection connection = TRY(Connection::open(path.string()));

  // Connection-local settings first; nothing that writes to the file (the journal mode is kept
  // in its header) happens before the integrity check and the backup.
  TRY(connection.execute("PRAGMA foreign_keys = ON"));
  TRY(connection.execute("PRAGMA busy_timeout = 5000"));
  TRY(connection.execute("PRAGMA synchronous = NORMAL"));
  TRY(check_integrity(connection, path));
  const int version = TRY(read_user_version(connection));
  if (version < kSchemaVersion && had_data) TRY(write_backup(connection, path));
  TRY(connection.execute("PRAGMA journal_mode = WAL"));

  auto db = std::make_shared<Db>(std::move(connection));
  TRY(run_migrations(*db));
  TRY(recover_interrupted_runs(*db));
  return db;
}

}  // namespace

fs::path backup_path_for(const fs::path& database, std::string_view stamp) {
  std::string name = database.filename().string();
  if (name.empty() || !is_valid_utf8(name)) name = "vorlik.db";
  return database.parent_path() / fmt::format("{}.pre-migration-{}.bak", name, stamp);
}

Result<std::shared_ptr<Db>> open_database(const fs::path& path) {
  return open_file(path);
}

Result<std::shared_ptr<Db>> open_memory_database() {
  Connection connection = TRY(Connection::open(":memory:"));
  TRY(connection.execute("PRAGMA foreign_keys = ON"));
  auto db = std::make_shared<Db>(std::move(connection));
  TRY(run_migrations(*db));
  return db;
}

}  // namespace vorlik::db
