#include "commands/projects.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <utility>

#include "commands/args.hpp"
#include "commands/reply.hpp"
#include "core/json_read.hpp"
#include "core/path_scope.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "db/query.hpp"
#include "settings/settings.hpp"

namespace vorlik::commands {
namespace {

// Joining appends one "/" unless the base has it; a rest that is itself absolute wins.
std::string join_text(std::string_view base, std::string_view rest) {
  if (rest.starts_with('/')) return std::string(rest);
  std::string joined(base);
  if (!joined.ends_with('/')) joined += '/';
  joined += rest;
  return joined;
}

void glue_list_projects(Call& call, const CommandEnv& env) {
  reply(call, list_projects(*env.state->db));
}

void glue_get_project(Call& call, const CommandEnv& env) {
  auto id = read_string(call, "id");
  if (!id) return call.responder.reject(id.error());
  reply(call, get_project(*env.state->db, *id));
}

template <typename Input>
Arg<Input> read_input(const Call& call, JsonResult<Input> (*read)(const Json&)) {
  auto object = read_object(call, "input");
  if (!object) return std::unexpected(std::move(object.error()));
  auto input = read(*object);
  if (!input) return std::unexpected(invalid_args("input", call.name, input.error().reason));
  return std::move(*input);
}

void glue_create_project(Call& call, const CommandEnv& env) {
  auto input = read_input(call, read_create_project_input);
  if (!input) return call.responder.reject(input.error());
  reply(call, create_project(*env.state->db, *input, settings::home_folder()));
}

void glue_update_project(Call& call, const CommandEnv& env) {
  auto id = read_string(call, "id");
  if (!id) return call.responder.reject(id.error());
  auto input = read_input(call, read_update_project_input);
  if (!input) return call.responder.reject(input.error());
  reply(call, update_project(*env.state->db, *id, *input));
}

void glue_delete_project(Call& call, const CommandEnv& env) {
  auto id = read_string(call, "id");
  if (!id) return call.responder.reject(id.error());
  reply_done(call, delete_project(*env.state->db, env.live_runs, *id));
}

constexpr std::array kProjectCommands{
    CommandSpec{"list_projects", Answered::task, glue_list_projects},
    CommandSpec{"get_project", Answered::task, glue_get_project},
    CommandSpec{"create_project", Answered::task, glue_create_project},
    CommandSpec{"update_project", Answered::task, glue_update_project},
    CommandSpec{"delete_project", Answered::task, glue_delete_project},
};

}  // namespace

JsonResult<CreateProjectInput> read_create_project_input(const Json& value) {
  auto record = TRY(JsonRecordReader<Json>::open(value, "struct CreateProjectInput", 4));
  CreateProjectInput input;
  input.name = TRY(record.optional("name", read_json_string));
  input.repo_path = TRY(record.optional("repoPath", read_json_string));
  input.kind = TRY(record.or_default("kind", read_json_string, std::string("code")));
  input.default_flow_id = TRY(record.optional("defaultFlowId", read_json_string));
  TRY(record.finish());
  return input;
}

JsonResult<UpdateProjectInput> read_update_project_input(const Json& value) {
  auto record = TRY(JsonRecordReader<Json>::open(value, "struct UpdateProjectInput", 2));
  UpdateProjectInput input;
  input.name = TRY(record.required("name", read_json_string));
  input.default_flow_id = TRY(record.optional("defaultFlowId", read_json_string));
  TRY(record.finish());
  return input;
}

std::filesystem::path resolve_repo_path(std::string_view typed, const std::filesystem::path& home) {
  std::string_view text = trim(typed);
  if (text == "~") return home;
  if (text.starts_with("~/")) return join_text(home.native(), text.substr(2));
  if (text.starts_with('/')) return normalize_path(std::string(text));
  return normalize_path(join_text(home.native(), text));
}

Result<std::vector<db::Project>> list_projects(db::Db& db) {
  return db::query_list(db, "SELECT * FROM projects ORDER BY updated_at DESC",
                        db::read_project_row);
}

Result<db::Project> get_project(db::Db& db, std::string_view id) {
  auto project = TRY(db::get_project_row(db, id));
  if (!project) return fail(404, "Project not found");
  return std::move(*project);
}

Result<db::Project> create_project(db::Db& db, const CreateProjectInput& input,
                                   const std::filesystem::path& home) {
  if (input.kind != "code" && input.kind != "venture") {
    return fail(400, "Invalid request: unsupported project kind");
  }
  if (input.kind == "venture") {
    std::string_view name = input.name ? trim(*input.name) : std::string_view();
    if (name.empty()) return fail(400, "Invalid request: venture name must not be empty");
    return db::insert_project_row(db, name, std::nullopt, "", "venture", std::nullopt);
  }
  if (!input.repo_path || input.repo_path->empty()) {
    return fail(400, "Invalid request: repoPath must not be empty");
  }
  const std::filesystem::path resolved = resolve_repo_path(*input.repo_path, home);
  const std::string path_text = path_to_text(resolved);
  struct stat info {};
  if (::stat(resolved.c_str(), &info) != 0) return fail(400, "Folder does not exist: " + path_text);
  if (!S_ISDIR(info.st_mode)) return fail(400, "Not a folder: " + path_text);

  const std::string repo_name = final_name_text(resolved);
  std::string_view name = input.name ? trim(*input.name) : std::string_view();
  if (name.empty()) name = repo_name;
  return db::find_or_insert_project_for_folder(db, path_text, name, repo_name,
                                               input.default_flow_id);
}

Result<db::Project> update_project(db::Db& db, std::string_view id,
                                   const UpdateProjectInput& input) {
  if (input.name.empty()) return fail(400, "Invalid request: name must not be empty");
  auto updated = db::query_optional(
      db,
      "UPDATE projects SET name = ?2, default_flow_id = ?3, updated_at = ?4 WHERE id = ?1 "
      "RETURNING *",
      db::read_project_row, id, input.name, input.default_flow_id, now_timestamp());
  if (!updated) return std::unexpected(std::move(updated.error()));
  if (!*updated) return fail(404, "Project not found");
  return std::move(**updated);
}

Result<void> delete_project(db::Db& db, const agent::LiveRunRegistry& runs, std::string_view id) {
  bool working = false;
  agent::for_each_live_run(runs,
                           [&](const std::string&, const std::shared_ptr<agent::LiveRun>& run) {
                             working = run->project_id == id && !agent::run_is_finished(*run);
                             return !working;
                           });
  if (working) return fail(409, "Stop the active agent before deleting this project");

  auto lock = db::lock_db(db);
  auto statement = TRY(lock->prepare_cached("DELETE FROM projects WHERE id = ?1"));
  TRY(statement.bind_all(id));
  TRY(statement.run());
  if (::sqlite3_changes64(lock->handle()) == 0) return fail(404, "Project not found");
  return {};
}

std::span<const CommandSpec> project_commands() {
  return kProjectCommands;
}

}  // namespace vorlik::commands
