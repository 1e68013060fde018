/*
 * Fans a run's events out to its subscribed channels and passes them up through its ancestors.
 * publish_run_event delivers under the run's state lock, releases it, converts the event with
 * ChildForm and repeats the process on the parent. Snapshots and the terminal event are stored on
 * the way, and attach_subscriber replays them to newcomers under the same lock.
 */
#include "agent/engine/run_channels.hpp"

#include <algorithm>

#include "core/json_text.hpp"

namespace vorlik::agent {
namespace {

// Takes the run's lock itself, so callers must not hold it. A known child is overwritten in place,
// so replay order is that of first snapshots: run_c, run_c again, then run_g leaves two pairs,
// run_c first.
void record_child_snapshot(LiveRun& run, const std::string& child_run_id,
                           const SharedRunState& snapshot) {
  std::lock_guard lock(run.state_mutex);
  auto& pairs = run.state.child_snapshots;
  auto found = std::find_if(pairs.begin(), pairs.end(),
                            [&](const auto& pair) { return pair.first == child_run_id; });
  if (found != pairs.end()) {
    found->second = snapshot;
  } else {
    pairs.emplace_back(child_run_id, snapshot);
  }
}

// The event's message. A snapshot whose state is at hand as written frames that text, which
// every channel then shares.
SharedText event_message(const RunEvent& event, std::shared_ptr<const std::string> state_text) {
  // The text is used only for the two snapshot events; with any other event it is ignored and the
  // event is written out in full.
  if (state_text) {
    if (std::holds_alternative<StateSnapshot>(event)) {
      return {R"({"type":"stateSnapshot","snapshot":)", std::move(state_text), "}"};
    }
    if (const auto* child = std::get_if<ChildStateSnapshot>(&event)) {
      std::string head = R"({"type":"childStateSnapshot","parentRunId":)";
      append_json_string(head, child->parent_run_id);
      head += R"(,"snapshot":)";
      return {std::move(head), std::move(state_text), "}"};
    }
  }
  return {.head = write_json_text(event)};
}

void deliver_locally(LiveRun& run, const RunEvent& event,
                     const std::shared_ptr<const std::string>& state_text) {
  // Held across the sends, so all subscribers see events in one order; a channel's send must
  // therefore not take this lock again.
  std::lock_guard lock(run.state_mutex);
  if (const auto* snapshot = std::get_if<StateSnapshot>(&event)) {
    run.state.latest_snapshot = snapshot->snapshot;
  }
  if (is_terminal_event(event)) run.state.terminal_event = event;
  auto& subscribers = run.state.subscribers;
  // Placed after the state is stored, so late subscribers still get it, and before the message is
  // written, which would be wasted without listeners.
  if (subscribers.empty()) return;
  SharedText message = event_message(event, state_text);
  // The last channel takes the message itself.
  for (std::size_t i = 0; i < subscribers.size();) {
    // Worked out afresh each round because a removal shrinks the list: with three channels and the
    // second failing, the third moves to index 1 of 2 and becomes the last.
    const bool last = i + 1 == subscribers.size();
    if (subscribers[i]->send_shared(last ? std::move(message) : message)) {
      ++i;
    } else {
      // The next channel slides into this index, so i stays put.
      subscribers.erase(subscribers.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

// The form in which a run's event reaches its parent; nothing for events a parent never sees.
struct ChildForm {
  LiveRun& run;
  LiveRun& parent;

  std::string parent_run_id() const { return run.parent_run_id.value_or(parent.run_id); }

  std::optional<RunEvent> operator()(StateSnapshot& e) const {
    // Recorded before the next line moves the snapshot out of the event.
    record_child_snapshot(parent, run.run_id, e.snapshot);
    return ChildStateSnapshot{parent_run_id(), std::move(e.snapshot)};
  }
  std::optional<RunEvent> operator()(RunStarted& e) const {
    return ChildRunStarted{parent_run_id(), run.run_id, std::move(e.thread_id), run.spawn_label,
                           run.spawn_step_id};
  }
  std::optional<RunEvent> operator()(RunFinished&) const {
    return ChildRunFinished{parent_run_id(), run.run_id};
  }
  std::optional<RunEvent> operator()(RunError& e) const {
    return ChildRunError{parent_run_id(), run.run_id, std::move(e.message)};
  }
  // Returning nothing ends the climb here, so no ancestor sees the message.
  std::optional<RunEvent> operator()(AssistantMessage&) const { return std::nullopt; }
  std::optional<RunEvent> operator()(ChildStateSnapshot& e) const {
    // Keyed by the snapshot's own run id, since run is here only the link that passes on a deeper
    // descendant's state.
    record_child_snapshot(parent, e.snapshot->run_id, e.snapshot);
    return std::move(e);
  }
  std::optional<RunEvent> operator()(ChildRunStarted& e) const { return std::move(e); }
  std::optional<RunEvent> operator()(ChildRunFinished& e) const { return std::move(e); }
  std::optional<RunEvent> operator()(ChildRunError& e) const { return std::move(e); }
};

}  // namespace

Result<void> send_run_event(ipc::Channel& channel, const RunEvent& event) {
  return channel.send_text(write_json_text(event));
}

void attach_subscriber(LiveRun& run, std::shared_ptr<ipc::Channel> channel) {
  // One lock covers replay and registration, so an event published meanwhile is neither lost
  // between them nor delivered ahead of the replay.
  std::lock_guard lock(run.state_mutex);
  auto& state = run.state;
  (void)send_run_event(*channel, RunStarted{run.thread_id, run.run_id});
  if (state.latest_snapshot) (void)send_run_event(*channel, StateSnapshot{state.latest_snapshot});
  for (const auto& [child_run_id, snapshot] : state.child_snapshots) {
    (void)send_run_event(
        *channel, ChildStateSnapshot{snapshot->parent_run_id.value_or(run.run_id), snapshot});
  }
  if (state.terminal_event) {
    (void)send_run_event(*channel, *state.terminal_event);
    return;
  }
  state.subscribers.push_back(std::move(channel));
}

void publish_run_event(LiveRun& run, RunEvent event,
                       std::shared_ptr<const std::string> state_text) {
  deliver_locally(run, event, state_text);
  // Sent to the parent only after this run's lock is released, so no two runs' locks are held.
  auto parent = run.parent.lock();
  if (!parent) return;
  // The event is passed as an lvalue so that ChildForm can move its contents out; it must not be
  // read afterwards.
  if (auto forwarded = std::visit(ChildForm{run, *parent}, event)) {
    publish_run_event(*parent, std::move(*forwarded), std::move(state_text));
  }
}

}  // namespace vorlik::agent
