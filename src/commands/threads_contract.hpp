/*
 * Describes how the arguments of the thread commands are shaped and how they are read from JSON.
 * The argument structs come first, then the JsonInput specialisations that tie each JSON key to a
 * member, and last the declarations that join a command name to its argument and answer types. The
 * specialisations for the service inputs are reached through the members of the argument structs.
 */
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "commands/declaration.hpp"
#include "db/repos/threads.hpp"
#include "services/thread_rules.hpp"
#include "services/threads.hpp"

namespace vorlik::commands {

struct ListThreadsArgs {
  std::string project_id;
  // Absent and null both leave this empty, which the handler takes as false.
  std::optional<bool> include_archived;
};

struct CreateThreadArgs {
  std::string project_id;
  // Absent or null: an input without members.
  std::optional<services::CreateThreadInput> input;
};

struct UpdateThreadArgs {
  std::string id;
  // Not optional, unlike the input for creating: an update must send the object, even if it is
  // empty and changes nothing.
  services::ThreadPatch input;
};

}  // namespace vorlik::commands

namespace vorlik {

// An explicit specialisation must be declared before anything would instantiate the primary
// template for the same type, so these stand ahead of the declarations that use the argument
// structs.
template <>
struct JsonInput<services::SessionInput> {
  static constexpr std::string_view name = "SessionInput";
  // Only the provider is required. A missing model, fast or role takes a default, the role being
  // "coder", while a missing effort stays without a value.
  static constexpr auto fields = std::tuple{
      input_field("provider", &services::SessionInput::provider),
      input_field("model", &services::SessionInput::model).or_default(),
      input_field("effort", &services::SessionInput::effort),
      input_field("fast", &services::SessionInput::fast).or_default(),
      input_field("role", &services::SessionInput::role).or_default(),
  };
};

template <>
struct JsonInput<services::CreateThreadInput> {
  // This name reaches the caller in type errors: sending a string as the input gives "expected
  // struct CreateThreadInput".
  static constexpr std::string_view name = "CreateThreadInput";
  static constexpr auto fields = std::tuple{
      input_field("kind", &services::CreateThreadInput::kind),
      input_field("title", &services::CreateThreadInput::title),
      input_field("flowId", &services::CreateThreadInput::flow_id),
      input_field("session", &services::CreateThreadInput::session),
  };
};

template <>
struct JsonInput<services::ThreadPatch> {
  static constexpr std::string_view name = "ThreadPatch";
  // Null does not mean the same for each member. For flowId, session, branchName and folderId it
  // clears the value, while for title and archived it counts as not sent and leaves the value
  // alone.
  static constexpr auto fields = std::tuple{
      input_field("title", &services::ThreadPatch::title),
      input_field("archived", &services::ThreadPatch::archived),
      input_field("flowId", &services::ThreadPatch::flow_id),
      input_field("session", &services::ThreadPatch::session),
      input_field("branchName", &services::ThreadPatch::branch_name),
      input_field("folderId", &services::ThreadPatch::folder_id),
  };
};

template <>
struct JsonInput<commands::ListThreadsArgs> {
  static constexpr std::string_view name = "ListThreadsArgs";
  static constexpr auto fields = std::tuple{
      input_field("projectId", &commands::ListThreadsArgs::project_id),
      input_field("includeArchived", &commands::ListThreadsArgs::include_archived),
  };
};

template <>
struct JsonInput<commands::CreateThreadArgs> {
  static constexpr std::string_view name = "CreateThreadArgs";
  // The keys are the camelCase names that callers send; they also appear in the messages about
  // invalid arguments.
  static constexpr auto fields = std::tuple{
      input_field("projectId", &commands::CreateThreadArgs::project_id),
      input_field("input", &commands::CreateThreadArgs::input),
  };
};

template <>
struct JsonInput<commands::UpdateThreadArgs> {
  static constexpr std::string_view name = "UpdateThreadArgs";
  static constexpr auto fields = std::tuple{
      input_field("id", &commands::UpdateThreadArgs::id),
      input_field("input", &commands::UpdateThreadArgs::input),
  };
};

}  // namespace vorlik

namespace vorlik::commands::contract {

inline constexpr CommandDeclaration<ListThreadsArgs, std::vector<db::Thread>> list_threads{
    "list_threads"};
inline constexpr CommandDeclaration<CreateThreadArgs, db::Thread> create_thread{"create_thread"};
inline constexpr CommandDeclaration<UpdateThreadArgs, db::Thread> update_thread{"update_thread"};

// Lists the declarations once more for use as a whole; a new command has to be added here too.
inline constexpr std::array kThreadContract{declared(list_threads), declared(create_thread),
                                            declared(update_thread)};

}  // namespace vorlik::commands::contract
