#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "db/db.hpp"
#include "db/repos/flows_definition.hpp"
#include "db/repos/projects.hpp"
#include "db/repos/threads.hpp"
#include "records/session_settings.hpp"

namespace vorlik::services {

// The row, or 404 "Project not found" / "Thread not found".
Result<db::Project> existing_project(db::Db& db, std::string_view id);
Result<db::Thread> existing_thread(db::Db& db, std::string_view id);

// Session settings as the window sends them; only their shape is checked when they are read.
struct SessionInput {
  std::string provider;
  std::string model;
  std::optional<std::string> effort;
  bool fast = false;
  std::string role = "coder";
};

// The session of a thread created without one.
records::SessionConfig default_thread_session();

// Checks the provider first, then the effort (400 "Invalid request: session.… is not a valid …").
Result<records::SessionConfig> session_from_input(const SessionInput& input);

// Appends the step's role, or for a fan-out step the roles of its branches.
void collect_flow_roles(const db::FlowStep& step, std::vector<std::string>& roles);

// At least one role, and every role a founder role of the catalogue.
bool is_founder_flow(const std::vector<db::FlowStep>& steps);

// The flow a thread of `kind` may store (none when none was given), or why it may not.
Result<std::optional<std::string>> validate_thread_flow(db::Db& db, db::ThreadKind kind,
                                                        const std::optional<std::string>& flow_id);

// A build thread without flow whose session role is exactly "assistant".
bool is_chat_thread(const db::Thread& thread);

}  // namespace vorlik::services
