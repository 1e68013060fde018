#pragma once

#include <optional>
#include <string>

#include "db/db.hpp"

namespace vorlik::db {

// One file a run changed in a thread's repository, as the change tracker recorded it.
struct ThreadChange {
  std::string id;
  std::string thread_id;
  std::optional<std::string> run_id;
  std::string file_path;
  std::string change_status;
  std::optional<std::string> before_content;
  std::optional<std::string> after_content;
  bool before_missing = false;
  bool truncated = false;
  bool binary = false;
  std::string created_at;

  friend bool operator==(const ThreadChange&, const ThreadChange&) = default;
};

DbResult<ThreadChange> read_thread_change_row(const Row& row);

}  // namespace vorlik::db
