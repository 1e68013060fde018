/*
 * Describes the run commands as data: which JSON key fills which argument member, and which type
 * each command answers. The argument structs come first, then their field tables in the outer
 * namespace, then the declarations that use both. The handlers are bound to these same
 * declarations, so a changed argument or answer type has to be changed on both sides.
 */
#pragma once

#include <array>
#include <string>

#include "agent/engine/run_events.hpp"
#include "agent/run/run_task.hpp"
#include "commands/declaration.hpp"

namespace vorlik::commands {

// The request as the run takes it, and the stream its events go to.
struct RunAgentArgs : agent::RunRequest {
  EventChannel<agent::RunEvent> channel;
};

struct SubscribeRunArgs {
  std::string thread_id;
  EventChannel<agent::RunEvent> channel;
};

}  // namespace vorlik::commands

namespace vorlik {

// The keys are camelCase and the members snake_case, so each pair is written out. All members but
// the channel come from the RunRequest base.
template <>
struct JsonInput<commands::RunAgentArgs> {
  using A = commands::RunAgentArgs;
  static constexpr std::string_view name = "RunAgentArgs";
  static constexpr auto fields = std::tuple{
      input_field("threadId", &A::thread_id),   input_field("prompt", &A::prompt),
      input_field("messageId", &A::message_id), input_field("attachments", &A::attachments),
      input_field("flowId", &A::flow_id),       input_field("session", &A::session),
      input_field("persona", &A::persona),      input_field("channel", &A::channel),
  };
};

template <>
struct JsonInput<commands::SubscribeRunArgs> {
  static constexpr std::string_view name = "SubscribeRunArgs";
  static constexpr auto fields = std::tuple{
      input_field("threadId", &commands::SubscribeRunArgs::thread_id),
      input_field("channel", &commands::SubscribeRunArgs::channel),
  };
};

}  // namespace vorlik

namespace vorlik::commands::contract {

// Answers the run's id.
inline constexpr CommandDeclaration<RunAgentArgs, std::string> run_agent{"run_agent"};
inline constexpr CommandDeclaration<ByThreadId, bool> stop_run{"stop_run"};
inline constexpr CommandDeclaration<ByThreadId, bool> is_running{"is_running"};
inline constexpr CommandDeclaration<SubscribeRunArgs, bool> subscribe_run{"subscribe_run"};

// A new command declared above has to be added to this list too; declaring it does not enter it
// here.
inline constexpr std::array kRunContract{declared(run_agent), declared(stop_run),
                                         declared(is_running), declared(subscribe_run)};

}  // namespace vorlik::commands::contract
