/*
 * Binds the project commands to the project service. Handlers receive arguments already read into
 * their types, call the service on the state's database and let `TRY` turn a failure into the
 * refusal.
 */
#include "commands/projects.hpp"

#include <array>

#include "commands/projects_contract.hpp"
#include "commands/registered_runs.hpp"
#include "core/json_shape.hpp"
#include "services/projects.hpp"
#include "settings/settings.hpp"

namespace vorlik::commands {
namespace {

Reply handle_list_projects(NoArgs, const Call&, const CommandEnv& env) {
  // The lambda may capture by reference because `written_text` runs it before returning; the rows
  // go straight into the answer's text.
  return written_text(
      [&](std::string& text) { return services::write_projects(*env.state->db, text); });
}

Reply handle_get_project(ById args, const Call&, const CommandEnv& env) {
  return to_json_value(TRY(services::get_project(*env.state->db, args.id)));
}

Reply handle_create_project(CreateProjectArgs args, const Call&, const CommandEnv& env) {
  return to_json_value(
      TRY(services::create_project(*env.state->db, args.input, settings::home_folder())));
}

Reply handle_update_project(UpdateProjectArgs args, const Call&, const CommandEnv& env) {
  return to_json_value(TRY(services::update_project(*env.state->db, args.id, args.input)));
}

Reply handle_delete_project(ById args, const Call&, const CommandEnv& env) {
  // The service receives a view of the live runs beside the id, so deletion can take running
  // agents into account.
  TRY(services::delete_project(*env.state->db, RegisteredRuns(env.live_runs), args.id));
  // Success has no record to return, so the answer is a JSON null.
  return nullptr;
}

constexpr std::array kProjectCommands{
    command<handle_list_projects>(contract::list_projects),
    command<handle_get_project>(contract::get_project),
    command<handle_create_project>(contract::create_project),
    command<handle_update_project>(contract::update_project),
    command<handle_delete_project>(contract::delete_project),
};

}  // namespace

std::span<const CommandSpec> project_commands() {
  return kProjectCommands;
}

}  // namespace vorlik::commands
