/*
 * Reads a session from JSON field by field and returns at the first failing read, so a missing
 * provider is reported before a wrongly typed model.
 */
#include "commands/session_input.hpp"

#include "core/json_read.hpp"

namespace vorlik::commands {

JsonResult<services::SessionInput> read_session_input(const Json& value) {
  auto record = TRY(JsonRecordReader<Json>::open(value, "struct SessionInput", 5));
  services::SessionInput input;
  input.provider = TRY(record.required("provider", read_json_string));
  input.model = TRY(record.or_default("model", read_json_string, ""));
  // Has no default and stays unset when missing, whereas {"provider":"codex"} alone gives model
  // "", fast false and role "coder".
  input.effort = TRY(record.optional("effort", read_json_string));
  input.fast = TRY(record.or_default("fast", read_json_bool, false));
  input.role = TRY(record.or_default("role", read_json_string, "coder"));
  TRY(record.finish());
  return input;
}

}  // namespace vorlik::commands
