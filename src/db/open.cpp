#include "db/open.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <system_error>

#include "core/private_folders.hpp"
#include "db/backup.hpp"
#include "db/migrations.hpp"
#include "db/open_checks.hpp"
#include "db/recovery.hpp"
#include "db/schema.hpp"

namespace vorlik::db {
namespace fs = std::filesystem;
namespace {

bool holds_data(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return !error && size > 0;
}

// A missing database file is made readable by the user alone; its journal files take its mode.
void create_private_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

// A file that opens read-only would pass every check and then fail every write.
Result<void> refuse_read_only(Connection& connection) {
  if (sqlite3_db_readonly(connection.handle(), "main") != 1) return {};
  return fail(500,
              "The database can only be opened read-only; the file and its folder must be "
              "writable by this user");
}

Result<std::shared_ptr<Db>> open_file(const fs::path& path) {
  if (const auto error = create_private_folders(path.parent_path())) {
    return fail(500, "Cannot create data dir: " + error.message());
  }
  const bool had_data = holds_data(path);
  if (!had_data) create_private_file(path);
  Connection connection = TRY(Connection::open(path.string()));
  TRY(keep_log_on_close(connection, true));
  TRY(refuse_read_only(connection));

  // Connection-local settings first; nothing that writes to the file (the journal mode is kept
  // in its header) happens before the integrity check and the backup.
  TRY(connection.execute("PRAGMA foreign_keys = ON"));
  TRY(connection.execute("PRAGMA busy_timeout = 5000"));
  TRY(connection.execute("PRAGMA synchronous = NORMAL"));
  // A run state of megabytes is rewritten every few seconds; its update reads the old state's
  // overflow chain to free it and writes the new one. In SQLite's default 2 MiB cache neither
  // stays, so every save read the chain back from the file and spilled pages mid-write.
  TRY(connection.execute("PRAGMA cache_size = -8192"));
  // A checkpoint copies each page's newest frame back into the file. At the default of 1000 pages
  // one save of a long run's state filled the log, so every save was copied back right after it;
  // over 4000 pages a page that several saves rewrote is copied back once. The log is synced at
  // each checkpoint as before: an app crash loses no commit, a power loss those since the last.
  TRY(connection.execute("PRAGMA wal_autocheckpoint = 4000"));
  const auto candidates = TRY(check_integrity_beside_scan(connection, path));
  const int version = TRY(read_user_version(connection));
  if (version < kSchemaVersion && had_data) TRY(write_backup(connection, path));
  TRY(keep_log_on_close(connection, false));
  TRY(connection.execute("PRAGMA journal_mode = WAL"));

  auto db = std::make_shared<Db>(std::move(connection));
  TRY(run_migrations(*db));
  // What the scan found is what recovery would read now, unless a migration ran in between.
  if (candidates && version >= kSchemaVersion) {
    TRY(repair_candidates(*db, *candidates));
  } else {
    TRY(recover_interrupted_runs(*db));
  }
  return db;
}

}  // namespace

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
