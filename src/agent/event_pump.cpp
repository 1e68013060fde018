#include "agent/event_pump.hpp"

namespace vorlik::agent {

records::AgentRunState pump_run_events(ReducerState reducer, RunEventReceiver receiver) {
  std::optional<Deadline> deadline;
  for (;;) {
    // Checked before each receive too, so a queue that never runs dry cannot starve snapshots.
    if (deadline && Clock::now() >= *deadline) {
      deadline.reset();
      flush_run_state(reducer, false);
    }
    auto received = receiver.receive(deadline.value_or(no_deadline));
    if (received.status == ReceiveStatus::ended) break;
    if (received.status == ReceiveStatus::timed_out) {
      deadline.reset();
      flush_run_state(reducer, false);
      continue;
    }
    if (apply_run_update(reducer, std::move(*received.update))) {
      deadline.reset();
      flush_run_state(reducer, true);
    } else if (!deadline) {
      deadline = deadline_after(reducer.timings.debounce);
    }
  }
  if (deadline) flush_run_state(reducer, false);
  receiver.close();
  return std::move(reducer.state);
}

std::future<records::AgentRunState> spawn_event_pump(ReducerState reducer,
                                                     RunEventReceiver receiver) {
  return std::async(std::launch::async, pump_run_events, std::move(reducer), std::move(receiver));
}

}  // namespace vorlik::agent
