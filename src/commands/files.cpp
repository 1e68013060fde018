/*
 * Serves the two project file commands by passing their arguments and the open database to the
 * project file services and turning the results into JSON.
 */
#include "commands/files.hpp"

#include <array>

#include "commands/files_contract.hpp"
#include "core/json_shape.hpp"
#include "services/project_files.hpp"

namespace vorlik::commands {
namespace {

// TRY leaves the handler early with the service's error as the reply. The database pointer is
// dereferenced unchecked, so it must be set before the call is dispatched.
Reply handle_list_project_files(ListProjectFilesArgs args, const Call&, const CommandEnv& env) {
  return to_json_value(TRY(services::list_project_files(*env.state->db, args.id, args.dir)));
}

Reply handle_read_project_file(ReadProjectFileArgs args, const Call&, const CommandEnv& env) {
  return to_json_value(TRY(services::read_project_file(*env.state->db, args.id, args.path)));
}

constexpr std::array kFileCommands{
    command<handle_list_project_files>(contract::list_project_files),
    command<handle_read_project_file>(contract::read_project_file),
};

}  // namespace

std::span<const CommandSpec> file_commands() {
  return kFileCommands;
}

}  // namespace vorlik::commands
