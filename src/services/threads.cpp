/*
 * Creates, changes and lists the threads of a project. For a change, update_thread loads the
 * thread, lets checked_update turn the patch into a db::ThreadUpdate, and writes the row only when
 * all of it has passed; create_thread likewise finishes its checks before the insert. An unknown
 * project or thread is answered with 404 before the other input is looked at.
 */
#include "services/threads.hpp"

#include "core/text.hpp"
#include "db/repos/folders.hpp"

namespace vorlik::services {
namespace {

// A missing kind means build; a text that is no wire name of the enum is refused instead of
// falling back to it.
Result<db::ThreadKind> checked_kind(const std::optional<std::string>& text) {
  if (!text) return db::ThreadKind::build;
  const auto kind = json_enum_from_wire_name<db::ThreadKind>(*text);
  if (!kind)
    return fail(400, "Invalid request: kind must be one of build, product-design, founder");
  return *kind;
}

// Handles the inner level of a Member: null stays none and a value is checked. Whether the member
// was sent at all is for the caller to test.
Result<std::optional<records::SessionConfig>> optional_session(
    const std::optional<SessionInput>& input) {
  if (!input) return std::nullopt;
  return TRY(session_from_input(*input));
}

// The changes of a patch once each member has passed its rules, in the order they are checked.
Result<db::ThreadUpdate> checked_update(db::Db& db, const RunsInProgress& runs,
                                        const db::Thread& thread, const ThreadPatch& patch) {
  // Judged on the thread as it was before this call, whatever the patch changes.
  const bool chat = is_chat_thread(thread);
  // Only setting the flag to true is held back. An absent flag or false differs from true, so a
  // thread can be renamed or unarchived while a run is registered.
  if (patch.archived == true && runs.thread_has_run(thread.id)) {
    return fail(409, "Stop the active agent before archiving this thread");
  }
  db::ThreadUpdate update;
  if (patch.title) {
    if (patch.title->empty()) return fail(400, "Invalid request: title must not be empty");
    // An empty title was refused above, but one made of blanks is accepted: "   " trims to nothing
    // and becomes "Untitled".
    const std::string_view trimmed = trim(*patch.title);
    update.title = trimmed.empty() ? "Untitled" : std::string(trimmed);
  }
  update.archived = patch.archived;
  if (patch.flow_id) {
    // The second test reads the inner optional, so null passes for a chat thread.
    if (chat && *patch.flow_id) return fail(400, "Chat threads cannot run flows");
    update.flow_id = TRY(validate_thread_flow(db, thread.kind, *patch.flow_id));
  }
  if (patch.session) {
    auto session = TRY(optional_session(*patch.session));
    // Null is refused as well: with no session, or another role, is_chat_thread would no longer
    // hold for the thread.
    if (chat && (!session || session->role != "assistant")) {
      return fail(400, "Chat threads must use the Assistant role");
    }
    update.session = std::move(session);
  }
  if (patch.branch_name) {
    // Null and a name of blanks end the same way, as an empty value that clears the branch name; "
    // main " is stored as "main".
    const std::string_view name = patch.branch_name->has_value() ? trim(**patch.branch_name) : "";
    update.branch_name = name.empty() ? std::nullopt : std::optional<std::string>(name);
  }
  if (patch.folder_id) {
    // Null skips the lookup and takes the thread out of its folder.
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

}  // namespace

Result<db::Thread> create_thread(db::Db& db, std::string_view project_id,
                                 const CreateThreadInput& input) {
  const auto project = TRY(existing_project(db, project_id));
  const db::ThreadKind kind = TRY(checked_kind(input.kind));
  // Comes before the flow check, so a founder thread outside a venture project gets this message
  // whatever flow was sent.
  if (kind == db::ThreadKind::founder && project.kind != "venture") {
    return fail(400, "Founder threads require a venture project");
  }
  auto flow_id = TRY(validate_thread_flow(db, kind, input.flow_id));
  std::optional<records::SessionConfig> session = default_thread_session();
  if (input.session) session = TRY(optional_session(*input.session));
  return db::insert_thread_row(
      db, db::NewThread{project.id, input.title, kind, std::move(flow_id), std::move(session)});
}

Result<db::Thread> update_thread(db::Db& db, const RunsInProgress& runs, std::string_view id,
                                 const ThreadPatch& patch) {
  const auto thread = TRY(existing_thread(db, id));
  const auto update = TRY(checked_update(db, runs, thread, patch));
  // With nothing to change, the row loaded above is the answer and no write takes place.
  if (update.empty()) return thread;
  auto updated = TRY(db::update_thread_row(db, thread.id, update));
  // The thread was there at the lookup, but the update can still find no row if it has been
  // deleted since.
  if (!updated) return fail(404, "Thread not found");
  return std::move(*updated);
}

Result<std::vector<db::Thread>> list_threads(db::Db& db, std::string_view project_id,
                                             bool include_archived) {
  // Makes an unknown project a 404, so that an empty list means a project without matching
  // threads.
  TRY(existing_project(db, project_id));
  return db::list_thread_rows(db, project_id, include_archived);
}

Result<void> write_threads(db::Db& db, std::string_view project_id, bool include_archived,
                           std::string& out) {
  TRY(existing_project(db, project_id));
  return db::write_thread_rows(db, project_id, include_archived, out);
}

}  // namespace vorlik::services
