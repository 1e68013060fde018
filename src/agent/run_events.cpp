/*
 * Turns run events into JSON objects and tells which events end a run. Conversion goes through
 * std::visit, which picks the overload for the event's kind; each overload starts from an object
 * that already holds the type and then adds its own fields. The object type keeps insertion order,
 * so the order of the assignments is the order of the output.
 */
#include "agent/run_events.hpp"

namespace vorlik::agent {
namespace {

ordered_json typed(std::string_view type) {
  ordered_json out = ordered_json::object();
  out["type"] = type;
  return out;
}

// std::visit needs an overload for every alternative, so a kind added to RunEvent does not compile
// until it has one here.
struct ToJson {
  ordered_json operator()(const RunStarted& e) const {
    auto out = typed("runStarted");
    out["threadId"] = e.thread_id;
    out["runId"] = e.run_id;
    return out;
  }
  ordered_json operator()(const StateSnapshot& e) const {
    auto out = typed("stateSnapshot");
    // Dereferenced without a check, relying on the rule that snapshots in events are never null.
    out["snapshot"] = records::run_state_to_value(*e.snapshot);
    return out;
  }
  ordered_json operator()(const AssistantMessage& e) const {
    auto out = typed("assistantMessage");
    out["threadId"] = e.thread_id;
    out["runId"] = e.run_id;
    out["messageId"] = e.message_id;
    out["text"] = e.text;
    return out;
  }
  ordered_json operator()(const RunFinished& e) const {
    auto out = typed("runFinished");
    out["threadId"] = e.thread_id;
    out["runId"] = e.run_id;
    return out;
  }
  ordered_json operator()(const ChildRunStarted& e) const {
    auto out = typed("childRunStarted");
    out["parentRunId"] = e.parent_run_id;
    out["runId"] = e.run_id;
    out["threadId"] = e.thread_id;
    // Both spawn keys are written even when the optionals are empty, so a reader finds the same
    // set of keys each time.
    out["spawnLabel"] = json_or_null(e.spawn_label);
    out["spawnStepId"] = json_or_null(e.spawn_step_id);
    return out;
  }
  ordered_json operator()(const ChildStateSnapshot& e) const {
    auto out = typed("childStateSnapshot");
    out["parentRunId"] = e.parent_run_id;
    out["snapshot"] = records::run_state_to_value(*e.snapshot);
    return out;
  }
  ordered_json operator()(const ChildRunFinished& e) const {
    auto out = typed("childRunFinished");
    out["parentRunId"] = e.parent_run_id;
    out["runId"] = e.run_id;
    return out;
  }
  ordered_json operator()(const ChildRunError& e) const {
    auto out = typed("childRunError");
    out["parentRunId"] = e.parent_run_id;
    out["runId"] = e.run_id;
    out["message"] = e.message;
    return out;
  }
  ordered_json operator()(const RunError& e) const {
    auto out = typed("runError");
    out["threadId"] = e.thread_id;
    out["runId"] = e.run_id;
    out["message"] = e.message;
    return out;
  }
};

}  // namespace

ordered_json run_event_to_json(const RunEvent& event) {
  return std::visit(ToJson{}, event);
}

bool is_terminal_event(const RunEvent& event) {
  // The child kinds do not count: they report the end of a child run, not of the run that forwards
  // them.
  return std::holds_alternative<RunFinished>(event) || std::holds_alternative<RunError>(event);
}

}  // namespace vorlik::agent
