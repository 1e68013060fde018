/*
 * Answers the folder commands by handing decoded arguments to the folder service and turning its
 * result into JSON. No rule is checked here: a missing project or folder, or an empty name, comes
 * back from the service as a failure, which TRY passes on. The table at the end ties each handler
 * to its contract entry.
 */
#include "commands/folders.hpp"

#include <array>

#include "commands/folders_contract.hpp"
#include "core/json_shape.hpp"
#include "services/folders.hpp"

namespace vorlik::commands {

namespace {

Reply handle_list_folders(ByProjectId args, const Call&, const CommandEnv& env) {
  return to_json_value(TRY(services::list_folders(*env.state->db, args.project_id)));
}

Reply handle_create_folder(CreateFolderArgs args, const Call&, const CommandEnv& env) {
  return to_json_value(
      TRY(services::create_folder(*env.state->db, args.project_id, args.input.name)));
}

Reply handle_rename_folder(RenameFolderArgs args, const Call&, const CommandEnv& env) {
  return to_json_value(TRY(services::rename_folder(*env.state->db, args.id, args.input.name)));
}

Reply handle_delete_folder(ById args, const Call&, const CommandEnv& env) {
  // There is no value to answer on success, only a possible failure to pass on.
  TRY(services::delete_folder(*env.state->db, args.id));
  return nullptr;
}

constexpr std::array kFolderCommands{
    command<handle_list_folders>(contract::list_folders),
    command<handle_create_folder>(contract::create_folder),
    command<handle_rename_folder>(contract::rename_folder),
    command<handle_delete_folder>(contract::delete_folder),
};

}  // namespace

std::span<const CommandSpec> folder_commands() {
  return kFolderCommands;
}

}  // namespace vorlik::commands
