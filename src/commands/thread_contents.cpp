#include "commands/thread_contents.hpp"

#include <array>

#include "commands/args.hpp"
#include "commands/reply.hpp"
#include "commands/thread_rules.hpp"
#include "db/query.hpp"

namespace vorlik::commands {

namespace {

db::DbResult<db::ThreadRunItem> read_run_item(const db::Row& row) {
  return db::map_agent_run_row(row);
}

// The glue of the commands that take the thread id alone; without a writer the answer is null.
template <auto Handler, auto... ToJson>
void glue_by_thread_id(Call& call, const CommandEnv& env) {
  auto id = read_string(call, "id");
  if (!id) return call.responder.reject(id.error());
  if constexpr (sizeof...(ToJson) == 0) {
    reply_done(call, Handler(*env.state->db, *id));
  } else {
    reply(call, Handler(*env.state->db, *id), ToJson...);
  }
}

void glue_delete_thread(Call& call, const CommandEnv& env) {
  auto id = read_string(call, "id");
  if (!id) return call.responder.reject(id.error());
  reply_done(call, delete_thread(*env.state->db, env.live_runs, *id));
}

Json messages_json(const std::vector<db::Message>& messages) {
  return json_array(messages, message_to_json);
}

Json changes_json(const std::vector<db::ThreadChange>& changes) {
  return json_array(changes, thread_change_to_json);
}

Json runs_json(const std::vector<db::ThreadRunItem>& runs) {
  return json_array(runs, db::thread_run_item_to_json);
}

constexpr std::array kThreadContentCommands{
    CommandSpec{"get_thread", Answered::task, glue_by_thread_id<get_thread, thread_to_json>},
    CommandSpec{"delete_thread", Answered::task, glue_delete_thread},
    CommandSpec{"list_thread_messages", Answered::task,
                glue_by_thread_id<list_thread_messages, messages_json>},
    CommandSpec{"clear_thread_messages", Answered::task, glue_by_thread_id<clear_thread_messages>},
    CommandSpec{"list_thread_runs", Answered::task, glue_by_thread_id<list_thread_runs, runs_json>},
    CommandSpec{"list_thread_changes", Answered::task,
                glue_by_thread_id<list_thread_changes, changes_json>},
};

}  // namespace

Result<db::Thread> get_thread(db::Db& db, std::string_view id) {
  return existing_thread(db, id);
}

Result<void> delete_thread(db::Db& db, const agent::LiveRunRegistry& runs, std::string_view id) {
  // Asked before the database: a run that has just ended may still be registered, and counts.
  if (agent::get_live_run(runs, id)) {
    return fail(409, "Stop the active agent before deleting this thread");
  }
  if (!TRY(db::delete_thread_row(db, id))) return fail(404, "Thread not found");
  return {};
}

Result<std::vector<db::Message>> list_thread_messages(db::Db& db, std::string_view id) {
  TRY(existing_thread(db, id));
  return db::load_thread_messages(db, id);
}

Result<void> clear_thread_messages(db::Db& db, std::string_view id) {
  TRY(existing_thread(db, id));
  auto lock = db::lock_db(db);
  auto statement = TRY(lock->prepare_cached("DELETE FROM messages WHERE thread_id = ?1"));
  TRY(statement.bind_all(id));
  TRY(statement.run());
  return {};
}

Result<std::vector<db::ThreadChange>> list_thread_changes(db::Db& db, std::string_view id) {
  TRY(existing_thread(db, id));
  return db::query_list(db,
                        "SELECT * FROM thread_changes WHERE thread_id = ?1\n"
                        "ORDER BY created_at DESC, run_id DESC, file_path ASC",
                        db::read_thread_change_row, id);
}

Result<std::vector<db::ThreadRunItem>> list_thread_runs(db::Db& db, std::string_view id) {
  TRY(existing_thread(db, id));
  return db::query_list(db,
                        "SELECT * FROM agent_runs WHERE thread_id = ?1\n"
                        "ORDER BY created_at DESC, id DESC",
                        read_run_item, id);
}

Json message_to_json(const db::Message& message) {
  Json out = Json::object();
  out["id"] = message.id;
  out["threadId"] = message.thread_id;
  out["role"] = message.role;
  out["content"] = message.content;
  out["runId"] = json_or_null(message.run_id);
  out["createdAt"] = message.created_at;
  return out;
}

Json thread_change_to_json(const db::ThreadChange& change) {
  Json out = Json::object();
  out["id"] = change.id;
  out["threadId"] = change.thread_id;
  out["runId"] = json_or_null(change.run_id);
  out["filePath"] = change.file_path;
  out["changeStatus"] = change.change_status;
  out["beforeContent"] = json_or_null(change.before_content);
  out["afterContent"] = json_or_null(change.after_content);
  out["beforeMissing"] = change.before_missing;
  out["truncated"] = change.truncated;
  out["binary"] = change.binary;
  out["createdAt"] = change.created_at;
  return out;
}

std::span<const CommandSpec> thread_content_commands() {
  return kThreadContentCommands;
}

}  // namespace vorlik::commands
