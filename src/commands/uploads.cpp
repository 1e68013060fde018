/*
 * Answers the upload command by passing the thread id and file to the upload service, with the
 * uploads folder taken from the settings at each call; a service failure becomes the reply.
 */
#include "commands/uploads.hpp"

#include <array>

#include "commands/uploads_contract.hpp"
#include "core/json_shape.hpp"
#include "services/uploads.hpp"

namespace vorlik::commands {

namespace {

Reply handle_upload_thread_file(UploadThreadFileArgs args, const Call&, const CommandEnv& env) {
  return to_json_value(TRY(services::upload_thread_file(
      *env.state->db, settings::settings_snapshot(*env.state).uploads_dir, args.id, args.input)));
}

constexpr std::array kUploadCommands{
    command<handle_upload_thread_file>(contract::upload_thread_file),
};

}  // namespace

std::span<const CommandSpec> upload_commands() {
  return kUploadCommands;
}

}  // namespace vorlik::commands
