#include "commands/folders.hpp"

#include <array>

#include "commands/args.hpp"
#include "core/json_read.hpp"
#include "core/json_shape.hpp"
#include "services/folders.hpp"

namespace vorlik::commands {

namespace {

// The `name` of a folder input, kept exactly as sent.
JsonResult<std::string> read_folder_name(const Json& input) {
  auto record = TRY(JsonRecordReader<Json>::open(input, "struct FolderInput", 1));
  auto name = TRY(record.required("name", read_json_string));
  TRY(record.finish());
  return name;
}

Reply handle_list_folders(const Call& call, const CommandEnv& env) {
  const auto project_id = TRY(read_string(call, "projectId"));
  return to_json_value(TRY(services::list_folders(*env.state->db, project_id)));
}

Reply handle_create_folder(const Call& call, const CommandEnv& env) {
  const auto project_id = TRY(read_string(call, "projectId"));
  const auto name = TRY(read_record_arg(call, "input", read_folder_name));
  return to_json_value(TRY(services::create_folder(*env.state->db, project_id, name)));
}

Reply handle_rename_folder(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  const auto name = TRY(read_record_arg(call, "input", read_folder_name));
  return to_json_value(TRY(services::rename_folder(*env.state->db, id, name)));
}

Reply handle_delete_folder(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  TRY(services::delete_folder(*env.state->db, id));
  return nullptr;
}

constexpr std::array kFolderCommands{
    CommandSpec{"list_folders", Answered::task, handle_list_folders},
    CommandSpec{"create_folder", Answered::task, handle_create_folder},
    CommandSpec{"rename_folder", Answered::task, handle_rename_folder},
    CommandSpec{"delete_folder", Answered::task, handle_delete_folder},
};

}  // namespace

std::span<const CommandSpec> folder_commands() {
  return kFolderCommands;
}

}  // namespace vorlik::commands
