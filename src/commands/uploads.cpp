#include "commands/uploads.hpp"

#include <array>

#include "commands/args.hpp"
#include "core/json_read.hpp"
#include "core/json_shape.hpp"
#include "services/uploads.hpp"

namespace vorlik::commands {

namespace {

JsonResult<services::UploadInput> read_upload_input(const Json& input) {
  auto record = TRY(JsonRecordReader<Json>::open(input, "struct UploadInput", 3));
  auto filename = TRY(record.required("filename", read_json_string));
  auto mime_type = TRY(record.optional("mimeType", read_json_string));
  auto data = TRY(record.required("dataBase64", read_json_string));
  TRY(record.finish());
  return services::UploadInput{std::move(filename), std::move(mime_type), std::move(data)};
}

Reply handle_upload_thread_file(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  const auto input = TRY(read_record_arg(call, "input", read_upload_input));
  return to_json_value(TRY(services::upload_thread_file(
      *env.state->db, settings::settings_snapshot(*env.state).uploads_dir, id, input)));
}

constexpr std::array kUploadCommands{
    CommandSpec{"upload_thread_file", Answered::task, handle_upload_thread_file},
};

}  // namespace

std::span<const CommandSpec> upload_commands() {
  return kUploadCommands;
}

}  // namespace vorlik::commands
