/*
 * Defines the events a run publishes as plain structs joined in the variant `RunEvent`, and the
 * tables by which they are written as JSON. Events carry either ids and text or a shared,
 * immutable snapshot of the run's state, so copying a snapshot event copies a pointer and not the
 * state. Each struct in the variant has a `JsonShape` below that names its type tag and ties JSON
 * keys to members; a new kind of event needs both the variant entry and the shape.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/json.hpp"
#include "core/json_shape.hpp"
#include "records/run_state.hpp"

namespace vorlik::agent {

// A published snapshot never changes again, so every store and event along a chain of runs shares
// one copy; none of them shares anything with the pump's working state.
using SharedRunState = std::shared_ptr<const records::AgentRunState>;

// Takes the state by value: a caller that is done with it moves it in, and one that passes its
// working state hands over a copy, so later changes to the original cannot reach the snapshot.
inline SharedRunState share_run_state(records::AgentRunState state) {
  return std::make_shared<const records::AgentRunState>(std::move(state));
}

// What a run tells the window. The child kinds are made by forwarding a child run's own events
// to its ancestors; channels only ever attach to top-level runs.
struct RunStarted {
  std::string thread_id;
  std::string run_id;
};

// Snapshots in events are never null.
struct StateSnapshot {
  // The pointee is const, so a consumer that wants to alter the state must copy it first.
  SharedRunState snapshot;
};

// Carries the whole text of one message together with its own id, apart from any state snapshot.
struct AssistantMessage {
  std::string thread_id;
  std::string run_id;
  std::string message_id;
  std::string text;
};

// One of the two terminal events. It carries ids only; the final state travels in a snapshot
// event.
struct RunFinished {
  std::string thread_id;
  std::string run_id;
};

// Names both ends of the link: `parent_run_id` is the run that spawned, `run_id` the child.
struct ChildRunStarted {
  std::string parent_run_id;
  std::string run_id;
  std::string thread_id;
  // Both spawn fields are optional, so a reader must be ready for a child without a label or a
  // step to hang it on.
  std::optional<std::string> spawn_label;
  std::optional<std::string> spawn_step_id;
};

// Has no child id next to the parent's: the child is identified by the `run_id` inside the
// snapshot.
struct ChildStateSnapshot {
  std::string parent_run_id;
  SharedRunState snapshot;
};

// Not terminal for is_terminal_event: the run that receives it goes on after its child has ended.
struct ChildRunFinished {
  std::string parent_run_id;
  std::string run_id;
};

// Like ChildRunFinished it leaves the receiving run open, and it names the parent where RunError
// names the thread.
struct ChildRunError {
  std::string parent_run_id;
  std::string run_id;
  std::string message;
};

// The other terminal event, with the reason as text.
struct RunError {
  std::string thread_id;
  std::string run_id;
  std::string message;
};

using RunEvent =
    std::variant<RunStarted, StateSnapshot, AssistantMessage, RunFinished, ChildRunStarted,
                 ChildStateSnapshot, ChildRunFinished, ChildRunError, RunError>;

// runFinished and runError: the events a late subscriber still gets.
bool is_terminal_event(const RunEvent& event);

}  // namespace vorlik::agent

// Each event is written `type` first, then its kind's fields; a snapshot in the stored run-state
// form.
namespace vorlik {

// The specializations sit in `vorlik`, outside `agent`, because a template can only be specialized
// in a namespace that encloses it.
template <>
struct JsonShape<agent::RunStarted> {
  using E = agent::RunStarted;
  static constexpr std::string_view name = "RunStarted";
  // The tag that tells the kinds apart in JSON. It differs from `name` in its lower-case first
  // letter, and a reader matching on it depends on the exact spelling.
  static constexpr std::string_view type = "runStarted";
  // Pairs each JSON key with a pointer to its member, so a member can be renamed in C++ without
  // changing the key.
  static constexpr auto fields = std::tuple{
      json_field("threadId", &E::thread_id),
      json_field("runId", &E::run_id),
  };
};

template <>
struct JsonShape<agent::StateSnapshot> {
  static constexpr std::string_view name = "StateSnapshot";
  static constexpr std::string_view type = "stateSnapshot";
  static constexpr auto fields = std::tuple{
      json_field("snapshot", &agent::StateSnapshot::snapshot),
  };
};

template <>
struct JsonShape<agent::AssistantMessage> {
  using E = agent::AssistantMessage;
  static constexpr std::string_view name = "AssistantMessage";
  static constexpr std::string_view type = "assistantMessage";
  static constexpr auto fields = std::tuple{
      json_field("threadId", &E::thread_id),
      json_field("runId", &E::run_id),
      json_field("messageId", &E::message_id),
      json_field("text", &E::text),
  };
};

template <>
struct JsonShape<agent::RunFinished> {
  using E = agent::RunFinished;
  static constexpr std::string_view name = "RunFinished";
  static constexpr std::string_view type = "runFinished";
  static constexpr auto fields = std::tuple{
      json_field("threadId", &E::thread_id),
      json_field("runId", &E::run_id),
  };
};

template <>
struct JsonShape<agent::ChildRunStarted> {
  using E = agent::ChildRunStarted;
  static constexpr std::string_view name = "ChildRunStarted";
  static constexpr std::string_view type = "childRunStarted";
  static constexpr auto fields = std::tuple{
      json_field("parentRunId", &E::parent_run_id), json_field("runId", &E::run_id),
      json_field("threadId", &E::thread_id),        json_field("spawnLabel", &E::spawn_label),
      json_field("spawnStepId", &E::spawn_step_id),
  };
};

template <>
struct JsonShape<agent::ChildStateSnapshot> {
  using E = agent::ChildStateSnapshot;
  static constexpr std::string_view name = "ChildStateSnapshot";
  // Differs from the top-level "stateSnapshot", so a reader can tell a child's state from the
  // run's own by the tag alone.
  static constexpr std::string_view type = "childStateSnapshot";
  static constexpr auto fields = std::tuple{
      json_field("parentRunId", &E::parent_run_id),
      json_field("snapshot", &E::snapshot),
  };
};

template <>
struct JsonShape<agent::ChildRunFinished> {
  using E = agent::ChildRunFinished;
  static constexpr std::string_view name = "ChildRunFinished";
  static constexpr std::string_view type = "childRunFinished";
  static constexpr auto fields = std::tuple{
      json_field("parentRunId", &E::parent_run_id),
      json_field("runId", &E::run_id),
  };
};

template <>
struct JsonShape<agent::ChildRunError> {
  using E = agent::ChildRunError;
  static constexpr std::string_view name = "ChildRunError";
  static constexpr std::string_view type = "childRunError";
  static constexpr auto fields = std::tuple{
      json_field("parentRunId", &E::parent_run_id),
      json_field("runId", &E::run_id),
      json_field("message", &E::message),
  };
};

template <>
struct JsonShape<agent::RunError> {
  using E = agent::RunError;
  static constexpr std::string_view name = "RunError";
  static constexpr std::string_view type = "runError";
  static constexpr auto fields = std::tuple{
      json_field("threadId", &E::thread_id),
      json_field("runId", &E::run_id),
      json_field("message", &E::message),
  };
};

// The variant gets only a name here; the tag and fields come from the shape of the kind it holds.
template <>
struct JsonAlias<agent::RunEvent> {
  static constexpr std::string_view name = "RunEvent";
};

}  // namespace vorlik
