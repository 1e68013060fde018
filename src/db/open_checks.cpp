#include "db/open_checks.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <stop_token>
#include <thread>

#include "core/threads.hpp"
#include "core/utf8.hpp"
#include "db/fast_json_valid.hpp"
#include "db/migrations.hpp"
#include "db/read_ahead_vfs.hpp"
#include "db/recovery.hpp"
#include "db/schema.hpp"

namespace vorlik::db {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kBusyTimeout = "PRAGMA busy_timeout = 5000";

DbResult<std::string> quick_check(Connection& connection) {
  auto statement = TRY(connection.prepare("PRAGMA quick_check"));
  return statement.one([](const Row& row) { return row.text_at(0); });
}

Result<void> check_integrity(Connection& connection, const fs::path& path) {
  const std::string first = TRY(quick_check(connection));
  if (first == "ok") return {};
  return fail(500, fmt::format("The Vorlik database failed its integrity check: {}. The original "
                               "database was left untouched at {}.",
                               first, path_to_text(path)));
}

// The same check on a side connection that reads the file in large blocks and validates the
// stored JSON fast. Only its "ok" is taken; a finding or a failure is left to the open's own
// connection, which words it for the user.
bool passes_fast_quick_check(const fs::path& path) {
  auto connection =
      Connection::open_existing(path.string(), Connection::Access::read_write, read_ahead_vfs());
  // Read-write on purpose: checking through a read-only connection skips CHECK constraints.
  if (!connection || sqlite3_db_readonly(connection->handle(), "main") != 0) return false;
  if (!keep_log_on_close(*connection, true) || !connection->execute(kBusyTimeout)) return false;
  if (!install_fast_json_valid(*connection)) return false;
  const auto first = quick_check(*connection);
  return first && *first == "ok";
}

// Only a current schema: a migration may rewrite the runs after the scan read them.
std::optional<std::vector<std::string>> scan_runs(const fs::path& path, std::stop_token stop) {
  auto connection =
      Connection::open_existing(path.string(), Connection::Access::read_only, read_ahead_vfs());
  if (!connection || !keep_log_on_close(*connection, true)) return std::nullopt;
  if (!connection->execute(kBusyTimeout)) return std::nullopt;
  const auto version = read_user_version(*connection);
  if (!version || *version < kSchemaVersion) return std::nullopt;
  auto ids = find_repair_candidates(*connection, stop);
  if (!ids) return std::nullopt;
  return std::move(*ids);
}

// The scan's thread is asked to stop and joined however the check ends.
class RecoveryScan {
 public:
  explicit RecoveryScan(const fs::path& path) {
    auto thread = start_thread(
        "db-run-scan", [this, path, stop = stop_.get_token()] { found_ = scan_runs(path, stop); });
    if (thread) thread_ = std::move(*thread);
  }
  RecoveryScan(const RecoveryScan&) = delete;
  RecoveryScan& operator=(const RecoveryScan&) = delete;
  ~RecoveryScan() {
    stop_.request_stop();
    if (thread_.joinable()) thread_.join();
  }

  std::optional<std::vector<std::string>> wait() {
    if (!thread_.joinable()) return std::nullopt;
    thread_.join();
    return std::move(found_);
  }

 private:
  std::optional<std::vector<std::string>> found_;
  std::stop_source stop_;
  std::jthread thread_;
};

}  // namespace

DbResult<void> keep_log_on_close(Connection& connection, bool keep) {
  const int code = sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE,
                                     keep ? 1 : 0, nullptr);
  if (code != SQLITE_OK) return db_fail(sqlite_error(connection.handle(), code));
  return {};
}

Result<std::optional<std::vector<std::string>>> check_integrity_beside_scan(Connection& connection,
                                                                            const fs::path& path) {
  RecoveryScan scan(path);
  if (!passes_fast_quick_check(path)) TRY(check_integrity(connection, path));
  return scan.wait();
}

}  // namespace vorlik::db
