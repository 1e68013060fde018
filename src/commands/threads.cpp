#include "commands/threads.hpp"

#include <array>

#include "commands/args.hpp"
#include "core/json_shape.hpp"
#include "core/json_read.hpp"
#include "core/text.hpp"
#include "db/repos/folders.hpp"

namespace vorlik::commands {

namespace {

template <typename Read>
using ReadValue = JsonReadValue<Read, Json>;

template <typename Read>
JsonResult<Member<ReadValue<Read>>> read_member(const Json& object, std::string_view key,
                                                const Read& read) {
  const auto found = object.find(key);
  if (found == object.end()) return Member<ReadValue<Read>>();
  if (found->is_null()) return Member<ReadValue<Read>>(std::in_place);
  auto value = read(*found);
  if (!value) return std::unexpected(at_json_key(std::move(value).error(), key));
  return Member<ReadValue<Read>>(std::in_place, std::move(*value));
}

// Null and absent mean the same for these members.
template <typename Read>
JsonResult<std::optional<ReadValue<Read>>> read_plain_member(const Json& object,
                                                             std::string_view key,
                                                             const Read& read) {
  auto member = TRY(read_member(object, key, read));
  return member.value_or(std::nullopt);
}

Result<void> check_kind(std::string_view kind) {
  if (kind == "build" || kind == "product-design" || kind == "founder") return {};
  return fail(400, "Invalid request: kind must be one of build, product-design, founder");
}

Result<std::optional<records::SessionConfig>> optional_session(
    const std::optional<SessionInput>& input) {
  if (!input) return std::nullopt;
  return TRY(session_from_input(*input));
}

// The changes of a patch once each member has passed its rules, in the order they are checked.
Result<db::ThreadUpdate> checked_update(db::Db& db, const agent::LiveRunRegistry& runs,
                                        const db::Thread& thread, const ThreadPatch& patch) {
  // Judged on the thread as it was before this call, whatever the patch changes.
  const bool chat = is_chat_thread(thread);
  if (patch.archived == true && agent::get_live_run(runs, thread.id)) {
    return fail(409, "Stop the active agent before archiving this thread");
  }
  db::ThreadUpdate update;
  if (patch.title) {
    if (patch.title->empty()) return fail(400, "Invalid request: title must not be empty");
    const std::string_view trimmed = trim(*patch.title);
    update.title = trimmed.empty() ? "Untitled" : std::string(trimmed);
  }
  update.archived = patch.archived;
  if (patch.flow_id) {
    if (chat && *patch.flow_id) return fail(400, "Chat threads cannot run flows");
    update.flow_id = TRY(validate_thread_flow(db, thread.kind, *patch.flow_id));
  }
  if (patch.session) {
    auto session = TRY(optional_session(*patch.session));
    if (chat && (!session || session->role != "assistant")) {
      return fail(400, "Chat threads must use the Assistant role");
    }
    update.session = std::move(session);
  }
  if (patch.branch_name) {
    const std::string_view name = patch.branch_name->has_value() ? trim(**patch.branch_name) : "";
    update.branch_name = name.empty() ? std::nullopt : std::optional<std::string>(name);
  }
  if (patch.folder_id) {
    if (*patch.folder_id) {
      const auto folder = TRY(db::get_folder_row(db, **patch.folder_id));
      if (!folder) return fail(404, "Folder not found");
      if (folder->project_id != thread.project_id) {
        return fail(400, "Folder belongs to another project");
      }
    }
    update.folder_id = *patch.folder_id;
  }
  return update;
}

Reply handle_create_thread(const Call& call, const CommandEnv& env) {
  const auto project_id = TRY(read_string(call, "projectId"));
  const auto input =
      TRY(decoded_arg(call, "input", read_create_thread_input(find_arg(call, "input"))));
  return to_json_value(TRY(create_thread(*env.state->db, project_id, input)));
}

Reply handle_update_thread(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  const auto patch = TRY(read_record_arg(call, "input", read_thread_patch));
  return to_json_value(TRY(update_thread(*env.state->db, env.live_runs, id, patch)));
}

Reply handle_list_threads(const Call& call, const CommandEnv& env) {
  const auto project_id = TRY(read_string(call, "projectId"));
  const auto include_archived = TRY(read_optional_bool(call, "includeArchived"));
  return to_json_value(TRY(list_threads(*env.state->db, project_id, include_archived.value_or(false))));
}

constexpr std::array kThreadCommands{
    CommandSpec{"list_threads", Answered::task, handle_list_threads},
    CommandSpec{"create_thread", Answered::task, handle_create_thread},
    CommandSpec{"update_thread", Answered::task, handle_update_thread},
};

}  // namespace

JsonResult<CreateThreadInput> read_create_thread_input(const Json* value) {
  CreateThreadInput input;
  if (value == nullptr || value->is_null()) return input;
  if (!value->is_object())
    return std::unexpected(invalid_type_error(*value, "struct CreateThreadInput"));
  input.kind = TRY(read_plain_member(*value, "kind", read_json_string));
  input.title = TRY(read_plain_member(*value, "title", read_json_string));
  input.flow_id = TRY(read_plain_member(*value, "flowId", read_json_string));
  input.session = TRY(read_member(*value, "session", read_session_input));
  return input;
}

JsonResult<ThreadPatch> read_thread_patch(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type_error(value, "struct ThreadPatch"));
  ThreadPatch patch;
  patch.title = TRY(read_plain_member(value, "title", read_json_string));
  patch.archived = TRY(read_plain_member(value, "archived", read_json_bool));
  patch.flow_id = TRY(read_member(value, "flowId", read_json_string));
  patch.session = TRY(read_member(value, "session", read_session_input));
  patch.branch_name = TRY(read_member(value, "branchName", read_json_string));
  patch.folder_id = TRY(read_member(value, "folderId", read_json_string));
  return patch;
}

Result<db::Thread> create_thread(db::Db& db, std::string_view project_id,
                                 const CreateThreadInput& input) {
  const auto project = TRY(existing_project(db, project_id));
  const std::string kind = input.kind.value_or("build");
  TRY(check_kind(kind));
  if (kind == "founder" && project.kind != "venture") {
    return fail(400, "Founder threads require a venture project");
  }
  auto flow_id = TRY(validate_thread_flow(db, kind, input.flow_id));
  std::optional<records::SessionConfig> session = default_thread_session();
  if (input.session) session = TRY(optional_session(*input.session));
  return db::insert_thread_row(
      db, db::NewThread{project.id, input.title, kind, std::move(flow_id), std::move(session)});
}

Result<db::Thread> update_thread(db::Db& db, const agent::LiveRunRegistry& runs,
                                 std::string_view id, const ThreadPatch& patch) {
  const auto thread = TRY(existing_thread(db, id));
  const auto update = TRY(checked_update(db, runs, thread, patch));
  if (update.empty()) return thread;
  auto updated = TRY(db::update_thread_row(db, thread.id, update));
  if (!updated) return fail(404, "Thread not found");
  return std::move(*updated);
}

Result<std::vector<db::Thread>> list_threads(db::Db& db, std::string_view project_id,
                                             bool include_archived) {
  TRY(existing_project(db, project_id));
  return db::list_thread_rows(db, project_id, include_archived);
}

std::span<const CommandSpec> thread_commands() {
  return kThreadCommands;
}

}  // namespace vorlik::commands
