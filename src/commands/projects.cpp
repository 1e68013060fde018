#include "commands/projects.hpp"

#include <array>

#include "commands/args.hpp"
#include "commands/registered_runs.hpp"
#include "core/json_read.hpp"
#include "core/json_shape.hpp"
#include "services/projects.hpp"
#include "settings/settings.hpp"

namespace vorlik::commands {
namespace {

Reply handle_list_projects(const Call&, const CommandEnv& env) {
  return written_text(
      [&](std::string& text) { return services::write_projects(*env.state->db, text); });
}

Reply handle_get_project(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  return to_json_value(TRY(services::get_project(*env.state->db, id)));
}

Reply handle_create_project(const Call& call, const CommandEnv& env) {
  const auto input = TRY(read_record_arg(call, "input", read_create_project_input));
  return to_json_value(
      TRY(services::create_project(*env.state->db, input, settings::home_folder())));
}

Reply handle_update_project(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  const auto input = TRY(read_record_arg(call, "input", read_update_project_input));
  return to_json_value(TRY(services::update_project(*env.state->db, id, input)));
}

Reply handle_delete_project(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  TRY(services::delete_project(*env.state->db, RegisteredRuns(env.live_runs), id));
  return nullptr;
}

constexpr std::array kProjectCommands{
    CommandSpec{"list_projects", Answered::task, handle_list_projects},
    CommandSpec{"get_project", Answered::task, handle_get_project},
    CommandSpec{"create_project", Answered::task, handle_create_project},
    CommandSpec{"update_project", Answered::task, handle_update_project},
    CommandSpec{"delete_project", Answered::task, handle_delete_project},
};

}  // namespace

JsonResult<services::CreateProjectInput> read_create_project_input(const Json& value) {
  auto record = TRY(JsonRecordReader<Json>::open(value, "struct CreateProjectInput", 4));
  services::CreateProjectInput input;
  input.name = TRY(record.optional("name", read_json_string));
  input.repo_path = TRY(record.optional("repoPath", read_json_string));
  input.kind = TRY(record.or_default("kind", read_json_string, std::string("code")));
  input.default_flow_id = TRY(record.optional("defaultFlowId", read_json_string));
  TRY(record.finish());
  return input;
}

JsonResult<services::UpdateProjectInput> read_update_project_input(const Json& value) {
  auto record = TRY(JsonRecordReader<Json>::open(value, "struct UpdateProjectInput", 2));
  services::UpdateProjectInput input;
  input.name = TRY(record.required("name", read_json_string));
  input.default_flow_id = TRY(record.optional("defaultFlowId", read_json_string));
  TRY(record.finish());
  return input;
}

std::span<const CommandSpec> project_commands() {
  return kProjectCommands;
}

}  // namespace vorlik::commands
