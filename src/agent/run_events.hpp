#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/json.hpp"
#include "records/run_state.hpp"

namespace vorlik::agent {

// A published snapshot never changes again, so every store and event along a chain of runs shares
// one copy; none of them shares anything with the pump's working state.
using SharedRunState = std::shared_ptr<const records::AgentRunState>;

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
  SharedRunState snapshot;
};

struct AssistantMessage {
  std::string thread_id;
  std::string run_id;
  std::string message_id;
  std::string text;
};

struct RunFinished {
  std::string thread_id;
  std::string run_id;
};

struct ChildRunStarted {
  std::string parent_run_id;
  std::string run_id;
  std::string thread_id;
  std::optional<std::string> spawn_label;
  std::optional<std::string> spawn_step_id;
};

struct ChildStateSnapshot {
  std::string parent_run_id;
  SharedRunState snapshot;
};

struct ChildRunFinished {
  std::string parent_run_id;
  std::string run_id;
};

struct ChildRunError {
  std::string parent_run_id;
  std::string run_id;
  std::string message;
};

struct RunError {
  std::string thread_id;
  std::string run_id;
  std::string message;
};

using RunEvent =
    std::variant<RunStarted, StateSnapshot, AssistantMessage, RunFinished, ChildRunStarted,
                 ChildStateSnapshot, ChildRunFinished, ChildRunError, RunError>;

// `type` first, then the kind's fields; a snapshot in the stored run-state form.
ordered_json run_event_to_json(const RunEvent& event);

// runFinished and runError: the events a late subscriber still gets.
bool is_terminal_event(const RunEvent& event);

}  // namespace vorlik::agent
