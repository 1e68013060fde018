#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "db/db.hpp"
#include "db/repos/messages.hpp"
#include "records/run_state.hpp"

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

// Newest first, child runs included.
Result<std::vector<ThreadRunItem>> list_thread_run_rows(Db& db, std::string_view thread_id);

// The stored status of the run's row; nothing when there is no row.
Result<std::optional<std::string>> agent_run_status(Db& db, std::string_view run_id);

// Writes the run's row on a connection whose lock the caller holds (so a caller's transaction
// can include it). A later write changes only the message id, status and state.
Result<void> upsert_agent_run_row(Connection& connection, const records::AgentRunState& state,
                                  const std::string& state_json,
                                  const std::optional<std::string>& message_id);

// The end of a run that answered: its reply message and its row (pointing at the message)
// stored together in one immediate transaction, or neither.
Result<Message> store_run_answer(Db& db, const NewMessage& message,
                                 const records::AgentRunState& state,
                                 const std::string& state_json);

}  // namespace vorlik::db

namespace vorlik {

template <>
struct JsonShape<db::ThreadRunItem> {
  static constexpr std::string_view name = "ThreadRunItem";
  static constexpr auto fields = std::tuple{
      json_field("id", &db::ThreadRunItem::id),
      json_field("threadId", &db::ThreadRunItem::thread_id),
      json_field("messageId", &db::ThreadRunItem::message_id),
      json_field("flowId", &db::ThreadRunItem::flow_id),
      json_field("parentRunId", &db::ThreadRunItem::parent_run_id),
      json_field("spawnLabel", &db::ThreadRunItem::spawn_label),
      json_field("status", &db::ThreadRunItem::status),
      json_field("state", &db::ThreadRunItem::state).declared_as<records::AgentRunState>(),
      json_field("createdAt", &db::ThreadRunItem::created_at),
  };
};

}  // namespace vorlik
