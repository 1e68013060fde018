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

// The glue of the commands that take the thread id alone; a handler with no record answers null.
template <auto Handler>
void glue_by_thread_id(Call& call, const CommandEnv& env) {
  auto id = read_string(call, "id");
  if (!id) return call.responder.reject(id.error());
  auto result = Handler(*env.state->db, *id);
  if constexpr (std::is_same_v<decltype(result), Result<void>>) {
    reply_done(call, result);
  } else {
    reply(call, std::move(result));
  }
}

void glue_delete_thread(Call& call, const CommandEnv& env) {
  auto id = read_string(call, "id");
  if (!id) return call.responder.reject(id.error());
  reply_done(call, delete_thread(*env.state->db, env.live_runs, *id));
}

constexpr std::array kThreadContentCommands{
    CommandSpec{"get_thread", Answered::task, glue_by_thread_id<get_thread>},
    CommandSpec{"delete_thread", Answered::task, glue_delete_thread},
    CommandSpec{"list_thread_messages", Answered::task, glue_by_thread_id<list_thread_messages>},
    CommandSpec{"clear_thread_messages", Answered::task, glue_by_thread_id<clear_thread_messages>},
    CommandSpec{"list_thread_runs", Answered::task, glue_by_thread_id<list_thread_runs>},
    CommandSpec{"list_thread_changes", Answered::task, glue_by_thread_id<list_thread_changes>},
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

std::span<const CommandSpec> thread_content_commands() {
  return kThreadContentCommands;
}

}  // namespace vorlik::commands
