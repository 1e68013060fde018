/*
 * Describes the flow commands as data: the argument structs, the JSON keys that fill them, and the
 * argument and answer type of each command. Every JsonInput pairs a camelCase key with the member
 * it sets, and nested structs decode through their own JsonInput, from the arguments down to a
 * step's loop. The declarations at the end are what flows.cpp binds its handlers to.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/declaration.hpp"
#include "db/repos/flows.hpp"
#include "db/repos/flows_definition.hpp"
#include "services/template_rules.hpp"

namespace vorlik::commands {

// The flow is nested, so a request reads {"input":{"name":"u","steps":[...]}}.
struct CreateFlowArgs {
  services::FlowInput input;
};

// The id sits beside the input, not inside it, and alone picks the row to update.
struct UpdateFlowArgs {
  std::string id;
  services::FlowInput input;
};

}  // namespace vorlik::commands

namespace vorlik {

// Only `to` has to be sent. A loop of {"to":"x"} ends up with approveWhen "APPROVE" and maxLoops
// 2.
template <>
struct JsonInput<db::LoopInput> {
  static constexpr std::string_view name = "LoopInput";
  static constexpr auto fields = std::tuple{
      input_field("to", &db::LoopInput::to),
      input_field("approveWhen", &db::LoopInput::approve_when).or_default(),
      input_field("maxLoops", &db::LoopInput::max_loops).or_default(),
  };
};

// A key marked or_default() may be left out. effort, temperature and loop carry no such mark yet
// may be missing too, and then come back as null. A step of just {"provider":"codex"} is therefore
// enough.
template <>
struct JsonInput<services::StepInput> {
  using S = services::StepInput;
  static constexpr std::string_view name = "StepInput";
  static constexpr auto fields = std::tuple{
      input_field("id", &S::id).or_default(),
      input_field("name", &S::name).or_default(),
      input_field("provider", &S::provider),
      input_field("model", &S::model).or_default(),
      input_field("effort", &S::effort),
      input_field("fast", &S::fast).or_default(),
      input_field("role", &S::role).or_default(),
      input_field("systemPrompt", &S::system_prompt).or_default(),
      input_field("maxIterations", &S::max_iterations).or_default(),
      input_field("temperature", &S::temperature),
      input_field("mode", &S::mode).or_default(),
      input_field("maxCompletionPasses", &S::max_completion_passes).or_default(),
      input_field("loop", &S::loop),
      input_field("branches", &S::branches).or_default(),
  };
};

// Only the description may be left out here.
template <>
struct JsonInput<services::FlowInput> {
  static constexpr std::string_view name = "FlowInput";
  static constexpr auto fields = std::tuple{
      input_field("name", &services::FlowInput::name),
      input_field("description", &services::FlowInput::description).or_default(),
      input_field("steps", &services::FlowInput::steps),
  };
};

template <>
struct JsonInput<commands::CreateFlowArgs> {
  static constexpr std::string_view name = "CreateFlowArgs";
  static constexpr auto fields = std::tuple{input_field("input", &commands::CreateFlowArgs::input)};
};

template <>
struct JsonInput<commands::UpdateFlowArgs> {
  static constexpr std::string_view name = "UpdateFlowArgs";
  static constexpr auto fields = std::tuple{
      input_field("id", &commands::UpdateFlowArgs::id),
      input_field("input", &commands::UpdateFlowArgs::input),
  };
};

}  // namespace vorlik

namespace vorlik::commands::contract {

// The first type is what the arguments decode into, the second what the command answers, and the
// text is the name callers use.
inline constexpr CommandDeclaration<NoArgs, std::vector<db::Flow>> list_flows{"list_flows"};
inline constexpr CommandDeclaration<ById, db::Flow> get_flow{"get_flow"};
inline constexpr CommandDeclaration<CreateFlowArgs, db::Flow> create_flow{"create_flow"};
inline constexpr CommandDeclaration<UpdateFlowArgs, db::Flow> update_flow{"update_flow"};
inline constexpr CommandDeclaration<ById, std::nullptr_t> delete_flow{"delete_flow"};

// Kept by hand beside kFlowCommands in flows.cpp; neither array is derived from the other, so a
// new command needs an entry in both.
inline constexpr std::array kFlowContract{declared(list_flows), declared(get_flow),
                                          declared(create_flow), declared(update_flow),
                                          declared(delete_flow)};

}  // namespace vorlik::commands::contract
