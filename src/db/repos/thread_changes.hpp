#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_shape.hpp"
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

// What the change tracker records for one file of a run.
struct NewThreadChange {
  std::string thread_id;
  std::optional<std::string> run_id;
  std::string file_path;
  std::string change_status;
  std::optional<std::string> before_content;
  std::optional<std::string> after_content;
  bool before_missing = false;
  bool truncated = false;
  bool binary = false;
};

// Newest first; within one time by run id descending (changes without run last), then by path.
Result<std::vector<ThreadChange>> list_thread_change_rows(Db& db, std::string_view thread_id);

// Each change replaces its run's record of the file (a run keeps one per path); all of them in
// one transaction.
Result<void> replace_thread_change_rows(Db& db, std::span<const NewThreadChange> changes);

}  // namespace vorlik::db

namespace vorlik {

inline constexpr std::array<std::string_view, 3> kChangeStatuses = {"added", "modified", "deleted"};

template <>
struct JsonShape<db::ThreadChange> {
  static constexpr std::string_view name = "ThreadChange";
  static constexpr WireNames statuses{"ChangeStatus", kChangeStatuses};
  static constexpr auto fields = std::tuple{
      json_field("id", &db::ThreadChange::id),
      json_field("threadId", &db::ThreadChange::thread_id),
      json_field("runId", &db::ThreadChange::run_id),
      json_field("filePath", &db::ThreadChange::file_path),
      json_field("changeStatus", &db::ThreadChange::change_status).one_of(statuses),
      json_field("beforeContent", &db::ThreadChange::before_content),
      json_field("afterContent", &db::ThreadChange::after_content),
      json_field("beforeMissing", &db::ThreadChange::before_missing),
      json_field("truncated", &db::ThreadChange::truncated),
      json_field("binary", &db::ThreadChange::binary),
      json_field("createdAt", &db::ThreadChange::created_at),
  };
};

}  // namespace vorlik
