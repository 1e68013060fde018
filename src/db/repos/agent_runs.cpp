#include "db/repos/agent_runs.hpp"

#include "core/time.hpp"
#include "records/run_state.hpp"

namespace vorlik::db {

DbResult<ThreadRunItem> map_agent_run_row(const Row& row, std::int64_t now_millis) {
  ThreadRunItem item;
  const std::string state_text = TRY(row.text("state"));
  item.id = TRY(row.text("id"));
  item.thread_id = TRY(row.text("thread_id"));
  item.status = TRY(row.text("status"));
  if (auto state = records::parse_run_state(state_text)) {
    item.state = json(write_json_record(*state));
  } else {
    item.state = records::quarantined_run_state(item.id, item.thread_id, now_millis);
    item.status = "error";
  }
  item.message_id = TRY(row.optional_text("message_id"));
  item.flow_id = TRY(row.optional_text("flow_id"));
  item.parent_run_id = TRY(row.optional_text("parent_run_id"));
  item.spawn_label = TRY(row.optional_text("spawn_label"));
  item.created_at = TRY(row.text("created_at"));
  return item;
}

DbResult<ThreadRunItem> map_agent_run_row(const Row& row) {
  return map_agent_run_row(row, now_millis());
}

}  // namespace vorlik::db
