#include "commands/thread_contents.hpp"

#include <array>
#include <type_traits>

#include "commands/args.hpp"
#include "commands/registered_runs.hpp"
#include "core/json_shape.hpp"
#include "services/thread_contents.hpp"

namespace vorlik::commands {

namespace {

// The commands that take the thread id alone; a service without a value answers null. Their
// answers grow with the thread, so they are written straight into text.
template <auto Service>
Reply handle_by_thread_id(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  auto result = Service(*env.state->db, id);
  if constexpr (std::is_void_v<typename decltype(result)::value_type>) {
    TRY(std::move(result));
    return nullptr;
  } else {
    return written_answer(TRY(std::move(result)));
  }
}

Reply handle_list_thread_messages(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  return written_text(
      [&](std::string& text) { return services::write_thread_messages(*env.state->db, id, text); });
}

Reply handle_delete_thread(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  TRY(services::delete_thread(*env.state->db, RegisteredRuns(env.live_runs), id));
  return nullptr;
}

constexpr std::array kThreadContentCommands{
    CommandSpec{"get_thread", Answered::task, handle_by_thread_id<services::get_thread>},
    CommandSpec{"delete_thread", Answered::task, handle_delete_thread},
    CommandSpec{"list_thread_messages", Answered::task, handle_list_thread_messages},
    CommandSpec{"clear_thread_messages", Answered::task,
                handle_by_thread_id<services::clear_thread_messages>},
    CommandSpec{"list_thread_runs", Answered::task,
                handle_by_thread_id<services::list_thread_runs>},
    CommandSpec{"list_thread_changes", Answered::task,
                handle_by_thread_id<services::list_thread_changes>},
};

}  // namespace

std::span<const CommandSpec> thread_content_commands() {
  return kThreadContentCommands;
}

}  // namespace vorlik::commands
