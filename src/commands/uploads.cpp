#include "commands/uploads.hpp"

#include <array>

#include "commands/args.hpp"
#include "commands/reply.hpp"
#include "core/json_read.hpp"
#include "services/uploads.hpp"

namespace vorlik::commands {

namespace {

Arg<services::UploadInput> read_upload_input(const Call& call) {
  auto input = read_object(call, "input");
  if (!input) return std::unexpected(input.error());
  auto reject = [&](const JsonError& error) {
    return std::unexpected(invalid_args("input", call.name, error.reason));
  };
  auto record = JsonRecordReader<Json>::open(*input, "struct UploadInput", 3);
  if (!record) return reject(record.error());
  auto filename = record->required("filename", read_json_string);
  if (!filename) return reject(filename.error());
  auto mime_type = record->optional("mimeType", read_json_string);
  if (!mime_type) return reject(mime_type.error());
  auto data = record->required("dataBase64", read_json_string);
  if (!data) return reject(data.error());
  if (auto done = record->finish(); !done) return reject(done.error());
  return services::UploadInput{std::move(*filename), std::move(*mime_type), std::move(*data)};
}

void glue_upload_thread_file(Call& call, const CommandEnv& env) {
  auto id = read_string(call, "id");
  if (!id) return call.responder.reject(id.error());
  auto input = read_upload_input(call);
  if (!input) return call.responder.reject(input.error());
  reply(call,
        services::upload_thread_file(
            *env.state->db, settings::settings_snapshot(*env.state).uploads_dir, *id, *input));
}

constexpr std::array kUploadCommands{
    CommandSpec{"upload_thread_file", Answered::task, glue_upload_thread_file},
};

}  // namespace

std::span<const CommandSpec> upload_commands() {
  return kUploadCommands;
}

}  // namespace vorlik::commands
