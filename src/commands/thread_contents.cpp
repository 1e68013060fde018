#include "commands/thread_contents.hpp"

#include <array>
#include <type_traits>

#include "commands/args.hpp"
#include "core/json_shape.hpp"
#include "commands/thread_rules.hpp"

namespace vorlik::commands {

namespace {

// The commands that take the thread id alone; a service without a value answers null.
template <auto Service>
Reply handle_by_thread_id(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  auto result = Service(*env.state->db, id);
  if constexpr (std::is_void_v<typename decltype(result)::value_type>) {
    TRY(std::move(result));
    return nullptr;
  } else {
    return to_json_value(TRY(std::move(result)));
  }
}

Reply handle_delete_thread(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  TRY(delete_thread(*env.state->db, env.live_runs, id));
  return nullptr;
}

constexpr std::array kThreadContentCommands{
    CommandSpec{"get_thread", Answered::task, handle_by_thread_id<get_thread>},
    CommandSpec{"delete_thread", Answered::task, handle_delete_thread},
    CommandSpec{"list_thread_messages", Answered::task,
                handle_by_thread_id<list_thread_messages>},
    CommandSpec{"clear_thread_messages", Answered::task, handle_by_thread_id<clear_thread_messages>},
    CommandSpec{"list_thread_runs", Answered::task, handle_by_thread_id<list_thread_runs>},
    CommandSpec{"list_thread_changes", Answered::task,
                handle_by_thread_id<list_thread_changes>},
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
  return db::delete_thread_message_rows(db, id);
}

Result<std::vector<db::ThreadChange>> list_thread_changes(db::Db& db, std::string_view id) {
  TRY(existing_thread(db, id));
  return db::list_thread_change_rows(db, id);
}

Result<std::vector<db::ThreadRunItem>> list_thread_runs(db::Db& db, std::string_view id) {
  TRY(existing_thread(db, id));
  return db::list_thread_run_rows(db, id);
}

std::span<const CommandSpec> thread_content_commands() {
  return kThreadContentCommands;
}

}  // namespace vorlik::commands
