/*
 * Declares the argument and answer types of the agent commands and how their JSON keys map to
 * members. The JsonInput specialisations drive the reading of arguments, the declarations join a
 * command name to its types, and the array gathers them for callers that need the whole set.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/declaration.hpp"
#include "db/repos/agents.hpp"
#include "services/template_rules.hpp"

namespace vorlik::commands {

struct CreateAgentArgs {
  services::AgentInput input;
};

// The id stands beside the record, not in it, so an edit cannot carry a different id inside its
// input.
struct UpdateAgentArgs {
  std::string id;
  services::AgentInput input;
};

}  // namespace vorlik::commands

namespace vorlik {

template <>
struct JsonInput<services::AgentInput> {
  using A = services::AgentInput;
  static constexpr std::string_view name = "AgentInput";
  // Name, provider and model must be sent. Keys marked or_default may be left out, and effort and
  // temperature may too, which then read as none. The JSON keys are camel case while the members
  // are not, as with systemPrompt and system_prompt.
  static constexpr auto fields = std::tuple{
      input_field("name", &A::name),
      input_field("provider", &A::provider),
      input_field("model", &A::model),
      input_field("effort", &A::effort),
      input_field("role", &A::role).or_default(),
      input_field("systemPrompt", &A::system_prompt).or_default(),
      input_field("maxIterations", &A::max_iterations).or_default(),
      input_field("temperature", &A::temperature),
  };
};

template <>
struct JsonInput<commands::CreateAgentArgs> {
  static constexpr std::string_view name = "CreateAgentArgs";
  static constexpr auto fields =
      std::tuple{input_field("input", &commands::CreateAgentArgs::input)};
};

template <>
struct JsonInput<commands::UpdateAgentArgs> {
  static constexpr std::string_view name = "UpdateAgentArgs";
  static constexpr auto fields = std::tuple{
      input_field("id", &commands::UpdateAgentArgs::id),
      input_field("input", &commands::UpdateAgentArgs::input),
  };
};

}  // namespace vorlik

namespace vorlik::commands::contract {

inline constexpr CommandDeclaration<NoArgs, std::vector<db::Agent>> list_agents{"list_agents"};
inline constexpr CommandDeclaration<ById, db::Agent> get_agent{"get_agent"};
inline constexpr CommandDeclaration<CreateAgentArgs, db::Agent> create_agent{"create_agent"};
inline constexpr CommandDeclaration<UpdateAgentArgs, db::Agent> update_agent{"update_agent"};
// The null type declares a command that answers JSON null on success.
inline constexpr CommandDeclaration<ById, std::nullptr_t> delete_agent{"delete_agent"};

// The declarations have different types; declared() brings them to one element type so that an
// array can hold them. A new command needs an entry here as well.
inline constexpr std::array kAgentContract{declared(list_agents), declared(get_agent),
                                           declared(create_agent), declared(update_agent),
                                           declared(delete_agent)};

}  // namespace vorlik::commands::contract
