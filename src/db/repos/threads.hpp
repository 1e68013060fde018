#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/session_settings.hpp"
#include "core/error.hpp"
#include "db/db.hpp"

namespace vorlik::db {

struct Thread {
  std::string id;
  std::string project_id;
  std::string title;
  bool archived = false;
  std::string kind;
  std::optional<std::string> flow_id;
  std::optional<agent::SessionConfig> session;
  std::optional<std::string> branch_name;
  std::optional<std::string> folder_id;
  std::optional<std::string> auto_title_generated_at;
  bool title_manually_edited = false;
  std::string created_at;
  std::string updated_at;

  friend bool operator==(const Thread&, const Thread&) = default;
};

// A stored session that does not read gives a thread without session (and one diagnostic line),
// never a failed read.
DbResult<Thread> read_thread_row(const Row& row);

Result<std::optional<Thread>> get_thread_row(Db& db, std::string_view id);

}  // namespace vorlik::db
