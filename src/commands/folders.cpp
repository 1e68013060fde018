#include "commands/folders.hpp"

#include <array>

#include "commands/args.hpp"
#include "commands/reply.hpp"
#include "commands/thread_rules.hpp"
#include "core/json_read.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace vorlik::commands {

namespace {

constexpr std::size_t kMaxFolderNameChars = 80;

// The `name` of the `input` argument, kept exactly as sent.
Arg<std::string> read_folder_name(const Call& call) {
  auto input = read_object(call, "input");
  if (!input) return std::unexpected(input.error());
  auto reject = [&](const JsonError& error) {
    return std::unexpected(invalid_args("input", call.name, error.reason));
  };
  auto record = JsonRecordReader<Json>::open(*input, "struct FolderInput", 1);
  if (!record) return reject(record.error());
  auto name = record->required("name", read_json_string);
  if (!name) return reject(name.error());
  if (auto done = record->finish(); !done) return reject(done.error());
  return std::move(*name);
}

void glue_list_folders(Call& call, const CommandEnv& env) {
  auto project_id = read_string(call, "projectId");
  if (!project_id) return call.responder.reject(project_id.error());
  reply(call, list_folders(*env.state->db, *project_id));
}

void glue_create_folder(Call& call, const CommandEnv& env) {
  auto project_id = read_string(call, "projectId");
  if (!project_id) return call.responder.reject(project_id.error());
  auto name = read_folder_name(call);
  if (!name) return call.responder.reject(name.error());
  reply(call, create_folder(*env.state->db, *project_id, *name));
}

void glue_rename_folder(Call& call, const CommandEnv& env) {
  auto id = read_string(call, "id");
  if (!id) return call.responder.reject(id.error());
  auto name = read_folder_name(call);
  if (!name) return call.responder.reject(name.error());
  reply(call, rename_folder(*env.state->db, *id, *name));
}

void glue_delete_folder(Call& call, const CommandEnv& env) {
  auto id = read_string(call, "id");
  if (!id) return call.responder.reject(id.error());
  reply_done(call, delete_folder(*env.state->db, *id));
}

constexpr std::array kFolderCommands{
    CommandSpec{"list_folders", Answered::task, glue_list_folders},
    CommandSpec{"create_folder", Answered::task, glue_create_folder},
    CommandSpec{"rename_folder", Answered::task, glue_rename_folder},
    CommandSpec{"delete_folder", Answered::task, glue_delete_folder},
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
