#include "commands/files.hpp"

#include <array>

#include "commands/args.hpp"
#include "core/json_shape.hpp"
#include "services/project_files.hpp"

namespace vorlik::commands {
namespace {

Reply handle_list_project_files(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  const auto dir = TRY(read_optional_string(call, "dir"));
  return to_json_value(TRY(services::list_project_files(*env.state->db, id, dir)));
}

Reply handle_read_project_file(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  const auto path = TRY(read_string(call, "path"));
  return to_json_value(TRY(services::read_project_file(*env.state->db, id, path)));
}

constexpr std::array kFileCommands{
    CommandSpec{"list_project_files", Answered::task, handle_list_project_files},
    CommandSpec{"read_project_file", Answered::task, handle_read_project_file},
};

}  // namespace

std::span<const CommandSpec> file_commands() {
  return kFileCommands;
}

}  // namespace vorlik::commands
