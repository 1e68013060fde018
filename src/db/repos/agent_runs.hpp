#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "db/db.hpp"

namespace vorlik::db {

// One entry of a thread's run list, made from one `agent_runs` row.
struct ThreadRunItem {
  std::string id;
  std::string thread_id;
  std::optional<std::string> message_id;
  std::optional<std::string> flow_id;
  std::optional<std::string> parent_run_id;
  std::optional<std::string> spawn_label;
  std::string status;
  // The stored state as the reader understood it, keys in ascending order; the quarantined
  // stand-in when it does not read.
  json state;
  std::string created_at;

  friend bool operator==(const ThreadRunItem&, const ThreadRunItem&) = default;
};

// A state that does not read is not a failure: the item gets the "Recovered run" stand-in
// (ended at `now_millis`) and status "error", and the row itself is left alone.
DbResult<ThreadRunItem> map_agent_run_row(const Row& row, std::int64_t now_millis);
DbResult<ThreadRunItem> map_agent_run_row(const Row& row);

// {id, threadId, messageId, flowId, parentRunId, spawnLabel, status, state, createdAt}.
ordered_json thread_run_item_to_json(const ThreadRunItem& item);

}  // namespace vorlik::db
