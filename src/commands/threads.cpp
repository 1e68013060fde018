/*
 * Binds the commands that create, update and list threads to their services. Each handler receives
 * arguments already read into a struct, passes them on with the database and builds the reply from
 * the result.
 */
#include "commands/threads.hpp"

#include <array>

#include "commands/registered_runs.hpp"
#include "commands/threads_contract.hpp"
#include "core/json_shape.hpp"

namespace vorlik::commands {

namespace {

Reply handle_create_thread(CreateThreadArgs args, const Call&, const CommandEnv& env) {
  // An input that was absent or null becomes one without members, so the service always gets a
  // value.
  return to_json_value(TRY(services::create_thread(
      *env.state->db, args.project_id, args.input.value_or(services::CreateThreadInput{}))));
}

Reply handle_update_thread(UpdateThreadArgs args, const Call&, const CommandEnv& env) {
  // Updating needs the live runs because archiving is refused while the thread has one.
  return to_json_value(TRY(
      services::update_thread(*env.state->db, RegisteredRuns(env.live_runs), args.id, args.input)));
}

Reply handle_list_threads(ListThreadsArgs args, const Call&, const CommandEnv& env) {
  return written_text([&](std::string& text) {
    // Archived threads are listed only on an explicit true.
    return services::write_threads(*env.state->db, args.project_id,
                                   args.include_archived.value_or(false), text);
  });
}

constexpr std::array kThreadCommands{
    command<handle_list_threads>(contract::list_threads),
    command<handle_create_thread>(contract::create_thread),
    command<handle_update_thread>(contract::update_thread),
};

}  // namespace

std::span<const CommandSpec> thread_commands() {
  return kThreadCommands;
}

}  // namespace vorlik::commands
