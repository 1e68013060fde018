#include "commands/folders.hpp"

#include <array>

#include "commands/args.hpp"
#include "core/json_shape.hpp"
#include "commands/thread_rules.hpp"
#include "core/json_read.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace vorlik::commands {

namespace {

constexpr std::size_t kMaxFolderNameChars = 80;

// The `name` of a folder input, kept exactly as sent.
JsonResult<std::string> read_folder_name(const Json& input) {
  auto record = TRY(JsonRecordReader<Json>::open(input, "struct FolderInput", 1));
  auto name = TRY(record.required("name", read_json_string));
  TRY(record.finish());
  return name;
}

Reply handle_list_folders(const Call& call, const CommandEnv& env) {
  const auto project_id = TRY(read_string(call, "projectId"));
  return to_json_value(TRY(list_folders(*env.state->db, project_id)));
}

Reply handle_create_folder(const Call& call, const CommandEnv& env) {
  const auto project_id = TRY(read_string(call, "projectId"));
  const auto name = TRY(read_record_arg(call, "input", read_folder_name));
  return to_json_value(TRY(create_folder(*env.state->db, project_id, name)));
}

Reply handle_rename_folder(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  const auto name = TRY(read_record_arg(call, "input", read_folder_name));
  return to_json_value(TRY(rename_folder(*env.state->db, id, name)));
}

Reply handle_delete_folder(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  TRY(delete_folder(*env.state->db, id));
  return nullptr;
}

constexpr std::array kFolderCommands{
    CommandSpec{"list_folders", Answered::task, handle_list_folders},
    CommandSpec{"create_folder", Answered::task, handle_create_folder},
    CommandSpec{"rename_folder", Answered::task, handle_rename_folder},
    CommandSpec{"delete_folder", Answered::task, handle_delete_folder},
};

}  // namespace

Result<std::string> checked_folder_name(std::string_view name) {
  // Emptiness is judged on what would be stored, so a name of blanks is refused rather than
  // stored empty; the length limit counts the name as sent.
  const std::string_view trimmed = trim(name);
  if (trimmed.empty()) return fail(400, "Invalid request: name must not be empty");
  if (count_scalars(name) > kMaxFolderNameChars) {
    return fail(400, "Invalid request: name must be at most 80 characters");
  }
  return std::string(trimmed);
}

Result<std::vector<db::Folder>> list_folders(db::Db& db, std::string_view project_id) {
  TRY(existing_project(db, project_id));
  return db::list_folder_rows(db, project_id);
}

Result<db::Folder> create_folder(db::Db& db, std::string_view project_id, std::string_view name) {
  TRY(existing_project(db, project_id));
  const std::string stored = TRY(checked_folder_name(name));
  return db::insert_folder_row(db, project_id, stored);
}

Result<db::Folder> rename_folder(db::Db& db, std::string_view id, std::string_view name) {
  if (!TRY(db::get_folder_row(db, id))) return fail(404, "Folder not found");
  const std::string stored = TRY(checked_folder_name(name));
  auto renamed = TRY(db::rename_folder_row(db, id, stored));
  if (!renamed) return fail(404, "Folder not found");
  return std::move(*renamed);
}

Result<void> delete_folder(db::Db& db, std::string_view id) {
  if (!TRY(db::delete_folder_row(db, id))) return fail(404, "Folder not found");
  return {};
}

std::span<const CommandSpec> folder_commands() {
  return kFolderCommands;
}

}  // namespace vorlik::commands
