/*
 * Declares what the project commands accept and return, apart from the handlers that carry them
 * out. The `JsonInput` tables map the names in the call's JSON to struct members, and a
 * declaration ties a command's name to its argument and result types. Handlers are bound to these
 * same declarations, so a changed type here has to be matched there.
 */
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "commands/declaration.hpp"
#include "db/repos/projects.hpp"
#include "services/projects.hpp"

namespace vorlik::commands {

// The fields sit one level down, as in `{"input": {"name": "Idea"}}`, and not beside each other at
// the top.
struct CreateProjectArgs {
  services::CreateProjectInput input;
};

struct UpdateProjectArgs {
  std::string id;
  services::UpdateProjectInput input;
};

}  // namespace vorlik::commands

namespace vorlik {

// `kind` may be left out and then keeps its member default, "code"; an explicit null is refused.
// `repoPath` takes null as no path.
template <>
struct JsonInput<services::CreateProjectInput> {
  static constexpr std::string_view name = "CreateProjectInput";
  static constexpr auto fields = std::tuple{
      input_field("name", &services::CreateProjectInput::name),
      input_field("repoPath", &services::CreateProjectInput::repo_path),
      input_field("kind", &services::CreateProjectInput::kind).or_default(),
      input_field("defaultFlowId", &services::CreateProjectInput::default_flow_id),
  };
};

// Takes no path and no kind, so an update cannot carry either. `name` is required even when just
// the default flow is to change.
template <>
struct JsonInput<services::UpdateProjectInput> {
  static constexpr std::string_view name = "UpdateProjectInput";
  static constexpr auto fields = std::tuple{
      input_field("name", &services::UpdateProjectInput::name),
      input_field("defaultFlowId", &services::UpdateProjectInput::default_flow_id),
  };
};

template <>
struct JsonInput<commands::CreateProjectArgs> {
  static constexpr std::string_view name = "CreateProjectArgs";
  static constexpr auto fields = std::tuple{
      input_field("input", &commands::CreateProjectArgs::input),
  };
};

template <>
struct JsonInput<commands::UpdateProjectArgs> {
  static constexpr std::string_view name = "UpdateProjectArgs";
  static constexpr auto fields = std::tuple{
      input_field("id", &commands::UpdateProjectArgs::id),
      input_field("input", &commands::UpdateProjectArgs::input),
  };
};

}  // namespace vorlik

namespace vorlik::commands::contract {

inline constexpr CommandDeclaration<NoArgs, std::vector<db::Project>> list_projects{
    "list_projects"};
inline constexpr CommandDeclaration<ById, db::Project> get_project{"get_project"};
inline constexpr CommandDeclaration<CreateProjectArgs, db::Project> create_project{
    "create_project"};
inline constexpr CommandDeclaration<UpdateProjectArgs, db::Project> update_project{
    "update_project"};
// The result type `nullptr_t` stands for the null sent after a deletion.
inline constexpr CommandDeclaration<ById, std::nullptr_t> delete_project{"delete_project"};

// Must be extended by hand along with the declarations above; it lists the same five commands that
// have handlers.
inline constexpr std::array kProjectContract{
    declared(list_projects),  declared(get_project),    declared(create_project),
    declared(update_project), declared(delete_project),
};

}  // namespace vorlik::commands::contract
