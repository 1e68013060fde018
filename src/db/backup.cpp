/*
 * Takes a copy of an open SQLite database before a migration and keeps it only if it differs from
 * the newest earlier one. write_backup first reserves a file name on disk, then fills that file
 * through SQLite's backup interface, and last compares it with its predecessor. The order matters:
 * the reservation settles which file is ours, and the comparison needs a finished copy. Failure to
 * reserve or copy is reported to the caller, while trouble during the comparison just leaves the
 * new backup in place.
 */
#include "db/backup.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <system_error>

#include "core/time.hpp"
#include "core/utf8.hpp"

namespace vorlik::db {
namespace fs = std::filesystem;
namespace {

constexpr int kBackupPagesPerStep = 100;
// Bounds the search for a free numbered backup name.
constexpr int kMaxBackupNumber = 1000;
constexpr std::string_view kBackupMarker = ".pre-migration-";

// What every backup name of `database` starts with.
std::string backup_prefix(const fs::path& database) {
  // An empty stamp leaves only the fixed parts: for app.db the name is app.db.pre-migration-.bak,
  // and cutting the suffix gives app.db.pre-migration-.
  const std::string unstamped = backup_path_for(database, "").filename().string();
  return unstamped.substr(0, unstamped.size() - std::string_view(".bak").size());
}

Result<fs::path> reserve_backup_file(const fs::path& database, std::string_view stamp) {
  const fs::path first = backup_path_for(database, stamp);
  for (int number = 1; number <= kMaxBackupNumber; ++number) {
    fs::path candidate = first;
    if (number > 1) {
      // stem() drops only the last extension, so a second backup with the same stamp ends in
      // -2.bak and still matches the prefix and suffix that newest_other_backup looks for.
      candidate.replace_filename(fmt::format("{}-{}.bak", first.stem().string(), number));
    }
    // O_EXCL makes the existence check and the creation one step, so two processes cannot both
    // claim a name. The empty file stays behind as the reservation.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // Only a taken name is worth another try; other errors, such as a missing directory, would
    // recur for every number.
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
  // SQLite accepts the empty reserved file as an empty database. The connection closes on return,
  // before the caller compares or removes the file.
  auto destination = TRY(Connection::open(target.string()));
  sqlite3_backup* backup =
      sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
  if (backup == nullptr) {
    // SQLite records a failed backup start on the destination connection, not on the source.
    return db_fail(sqlite_error(destination.handle(), sqlite3_errcode(destination.handle())));
  }
  int code = SQLITE_OK;
  do {
    // SQLITE_OK means pages remain and SQLITE_DONE that the copy is complete. Other codes, busy
    // and locked included, end the loop and count as failure, with no retry.
    code = sqlite3_backup_step(backup, kBackupPagesPerStep);
  } while (code == SQLITE_OK);
  // Releases the backup object after success and failure alike, while both connections are still
  // open.
  sqlite3_backup_finish(backup);
  if (code != SQLITE_DONE) return db_fail(sqlite_error(destination.handle(), code));
  return {};
}

// The most recently written backup of `database` other than `except`.
std::optional<fs::path> newest_other_backup(const fs::path& database, const fs::path& except) {
  const std::string prefix = backup_prefix(database);
  std::optional<fs::path> newest;
  fs::file_time_type newest_time;
  std::error_code error;
  // The error_code overload yields an empty range when the directory cannot be opened, so the
  // result is then no backup.
  for (const auto& entry : fs::directory_iterator(except.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (entry.path() == except || !name.starts_with(prefix) || !name.ends_with(".bak")) continue;
    const auto written = entry.last_write_time(error);
    if (error) continue;
    if (!newest || written > newest_time) {
      newest = entry.path();
      newest_time = written;
    }
  }
  return newest;
}

bool same_bytes(const fs::path& first, const fs::path& second) {
  std::error_code first_error;
  std::error_code second_error;
  // Comparing sizes first avoids reading two large files that cannot match.
  if (fs::file_size(first, first_error) != fs::file_size(second, second_error) || first_error ||
      second_error)
    return false;
  std::ifstream a(first, std::ios::binary);
  std::ifstream b(second, std::ios::binary);
  constexpr std::size_t kChunk = 1 << 16;
  std::string left(kChunk, '\0');
  std::string right(kChunk, '\0');
  while (a && b) {
    a.read(left.data(), kChunk);
    b.read(right.data(), kChunk);
    // The final chunk is usually short, so only the bytes actually read are compared; the rest of
    // each buffer is left over from before.
    if (a.gcount() != b.gcount() || left.compare(0, a.gcount(), right, 0, b.gcount()) != 0)
      return false;
  }
  // A read error or a file that did not open ends the loop without end-of-file, and then the files
  // count as different and the new backup survives.
  return a.eof() && b.eof();
}

}  // namespace

fs::path backup_path_for(const fs::path& database, std::string_view stamp) {
  std::string name = database.filename().string();
  // The name goes into formatted text, so one that is empty or not UTF-8 is replaced by a fixed
  // one.
  if (name.empty() || !is_valid_utf8(name)) name = "vorlik.db";
  return database.parent_path() / fmt::format("{}{}{}.bak", name, kBackupMarker, stamp);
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
  if (const auto newest = newest_other_backup(database, target);
      newest && same_bytes(*newest, target)) {
    // The new copy goes, not the old one, so the earlier backup keeps its time stamp. A failed
    // removal only leaves a duplicate.
    std::error_code ignored;
    fs::remove(target, ignored);
  }
  return {};
}

}  // namespace vorlik::db
