#pragma once

// Helpers shared by the database tests: temporary folders and databases built at a given
// schema version by running the real migrations.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/ids.hpp"
#include "db/db.hpp"
#include "db/schema.hpp"

namespace vorlik::db::testing {

class TempDir {
 public:
  TempDir() : path_(std::filesystem::temp_directory_path() / ("vorlik-db-" + new_uuid_v4())) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Makes file permissions bind the calling thread while it lives, also when the tests run as
// root: the capabilities that override them are lowered and raised again at the end.
class PermissionsBind {
 public:
  PermissionsBind() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~PermissionsBind() {
    if (lowered_) ::syscall(SYS_capset, &header_, saved_);
  }
  PermissionsBind(const PermissionsBind&) = delete;
  PermissionsBind& operator=(const PermissionsBind&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool lowered_ = false;
};

// A database file at schema `version`, foreign keys on, filled by `setup` (run as one batch).
inline void make_fixture(const std::filesystem::path& path, int version, std::string_view setup) {
  auto connection = Connection::open(path.string());
  ASSERT_TRUE(connection) << connection.error().message;
  ASSERT_TRUE(connection->execute("PRAGMA foreign_keys = ON"));
  Db db(std::move(*connection));
  auto migrated = run_migrations_up_to(db, version);
  ASSERT_TRUE(migrated) << migrated.error().message;
  auto lock = lock_db(db);
  auto filled = lock->execute(setup);
  ASSERT_TRUE(filled) << filled.error().message;
}

// The single text column of every row of `sql`.
inline std::vector<std::string> texts(Connection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement) << statement.error().message;
  if (!statement) return {};
  auto rows = statement->all([](const Row& row) { return row.text_at(0); });
  EXPECT_TRUE(rows) << rows.error().message;
  return rows.value_or(std::vector<std::string>{});
}

inline std::vector<std::string> texts(Db& db, std::string_view sql) {
  auto lock = lock_db(db);
  return texts(lock.connection(), sql);
}

inline std::int64_t integer(Db& db, std::string_view sql) {
  auto lock = lock_db(db);
  auto statement = lock->prepare(sql);
  EXPECT_TRUE(statement) << statement.error().message;
  auto value = statement->one([](const Row& row) { return row.integer_at(0); });
  EXPECT_TRUE(value) << value.error().message;
  return value.value_or(-1);
}

inline void execute(Db& db, std::string_view sql) {
  auto lock = lock_db(db);
  auto done = lock->execute(sql);
  ASSERT_TRUE(done) << done.error().message;
}

// The value of a lookup that must not fail (comparing the Result itself would be ambiguous).
template <typename T>
T ok(Result<T> result) {
  EXPECT_TRUE(result) << result.error().message;
  return result ? std::move(*result) : T{};
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Files in `folder` whose name contains ".pre-migration-".
inline std::vector<std::filesystem::path> backups_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".pre-migration-") != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

}  // namespace vorlik::db::testing
