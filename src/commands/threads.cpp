#include "commands/threads.hpp"

#include <array>

#include "commands/args.hpp"
#include "commands/registered_runs.hpp"
#include "commands/session_input.hpp"
#include "core/json_read.hpp"
#include "core/json_shape.hpp"

namespace vorlik::commands {

namespace {

template <typename Read>
using ReadValue = JsonReadValue<Read, Json>;

template <typename Read>
JsonResult<services::Member<ReadValue<Read>>> read_member(const Json& object, std::string_view key,
                                                          const Read& read) {
  const auto found = object.find(key);
  if (found == object.end()) return services::Member<ReadValue<Read>>();
  if (found->is_null()) return services::Member<ReadValue<Read>>(std::in_place);
  auto value = read(*found);
  if (!value) return std::unexpected(at_json_key(std::move(value).error(), key));
  return services::Member<ReadValue<Read>>(std::in_place, std::move(*value));
}

// Null and absent mean the same for these members.
template <typename Read>
JsonResult<std::optional<ReadValue<Read>>> read_plain_member(const Json& object,
                                                             std::string_view key,
                                                             const Read& read) {
  auto member = TRY(read_member(object, key, read));
  return member.value_or(std::nullopt);
}

Reply handle_create_thread(const Call& call, const CommandEnv& env) {
  const auto project_id = TRY(read_string(call, "projectId"));
  const auto input =
      TRY(decoded_arg(call, "input", read_create_thread_input(find_arg(call, "input"))));
  return to_json_value(TRY(services::create_thread(*env.state->db, project_id, input)));
}

Reply handle_update_thread(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  const auto patch = TRY(read_record_arg(call, "input", read_thread_patch));
  return to_json_value(
      TRY(services::update_thread(*env.state->db, RegisteredRuns(env.live_runs), id, patch)));
}

Reply handle_list_threads(const Call& call, const CommandEnv& env) {
  const auto project_id = TRY(read_string(call, "projectId"));
  const auto include_archived = TRY(read_optional_bool(call, "includeArchived"));
  return written_text([&](std::string& text) {
    return services::write_threads(*env.state->db, project_id, include_archived.value_or(false),
                                   text);
  });
}

constexpr std::array kThreadCommands{
    CommandSpec{"list_threads", Answered::task, handle_list_threads},
    CommandSpec{"create_thread", Answered::task, handle_create_thread},
    CommandSpec{"update_thread", Answered::task, handle_update_thread},
};

}  // namespace

JsonResult<services::CreateThreadInput> read_create_thread_input(const Json* value) {
  services::CreateThreadInput input;
  if (value == nullptr || value->is_null()) return input;
  if (!value->is_object())
    return std::unexpected(invalid_type_error(*value, "struct CreateThreadInput"));
  input.kind = TRY(read_plain_member(*value, "kind", read_json_string));
  input.title = TRY(read_plain_member(*value, "title", read_json_string));
  input.flow_id = TRY(read_plain_member(*value, "flowId", read_json_string));
  input.session = TRY(read_member(*value, "session", read_session_input));
  return input;
}

JsonResult<services::ThreadPatch> read_thread_patch(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type_error(value, "struct ThreadPatch"));
  services::ThreadPatch patch;
  patch.title = TRY(read_plain_member(value, "title", read_json_string));
  patch.archived = TRY(read_plain_member(value, "archived", read_json_bool));
  patch.flow_id = TRY(read_member(value, "flowId", read_json_string));
  patch.session = TRY(read_member(value, "session", read_session_input));
  patch.branch_name = TRY(read_member(value, "branchName", read_json_string));
  patch.folder_id = TRY(read_member(value, "folderId", read_json_string));
  return patch;
}

std::span<const CommandSpec> thread_commands() {
  return kThreadCommands;
}

}  // namespace vorlik::commands
