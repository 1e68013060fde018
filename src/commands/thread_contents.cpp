/*
 * Binds the commands that read, clear or delete one thread's contents to the services behind them.
 * Each handler takes the thread id read from the arguments, calls a service on the database in the
 * environment and turns the outcome into a reply. The table pairs every handler with its
 * declaration from the contract, and the accessor at the end hands out a view of that table.
 */
#include "commands/thread_contents.hpp"

#include <array>
#include <type_traits>

#include "commands/registered_runs.hpp"
#include "commands/thread_contents_contract.hpp"
#include "core/json_shape.hpp"
#include "services/thread_contents.hpp"

namespace vorlik::commands {

namespace {

// The commands that take the thread id alone; a service without a value answers null. Their
// answers grow with the thread, so they are written straight into text.
template <auto Service>
Reply handle_by_thread_id(ById args, const Call&, const CommandEnv& env) {
  auto result = Service(*env.state->db, args.id);
  // Chosen at compile time: a result without a value has nothing to write, so success answers
  // null.
  if constexpr (std::is_void_v<typename decltype(result)::value_type>) {
    TRY(std::move(result));
    return nullptr;
  } else {
    return written_answer(TRY(std::move(result)));
  }
}

Reply handle_list_thread_messages(ById args, const Call&, const CommandEnv& env) {
  return written_text([&](std::string& text) {
    return services::write_thread_messages(*env.state->db, args.id, text);
  });
}

Reply handle_delete_thread(ById args, const Call&, const CommandEnv& env) {
  // The live runs go in with the id because a thread with a registered run is refused, not
  // deleted.
  TRY(services::delete_thread(*env.state->db, RegisteredRuns(env.live_runs), args.id));
  return nullptr;
}

constexpr std::array kThreadContentCommands{
    command<handle_by_thread_id<services::get_thread>>(contract::get_thread),
    command<handle_delete_thread>(contract::delete_thread),
    command<handle_list_thread_messages>(contract::list_thread_messages),
    command<handle_by_thread_id<services::clear_thread_messages>>(contract::clear_thread_messages),
    command<handle_by_thread_id<services::list_thread_runs>>(contract::list_thread_runs),
    command<handle_by_thread_id<services::list_thread_changes>>(contract::list_thread_changes),
};

}  // namespace

// The span stays valid for the whole program, since the constexpr table has static storage.
std::span<const CommandSpec> thread_content_commands() {
  return kThreadContentCommands;
}

}  // namespace vorlik::commands
