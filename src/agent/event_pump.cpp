#include "agent/event_pump.hpp"

#include "core/threads.hpp"

namespace vorlik::agent {

records::AgentRunState pump_run_events(ReducerState reducer, RunEventReceiver receiver) {
  // When the next snapshot is due; `no_deadline` while no change waits to be published.
  Deadline deadline = no_deadline;
  for (;;) {
    auto received = receiver.receive_all(deadline);
    if (received.status == ReceiveStatus::ended) break;
    // Updates that arrived together are published together: when several steps end at once, one
    // forced flush carries them all rather than one save and snapshot of the whole state each.
    bool forced = false;
    for (auto& update : received.updates) {
      if (apply_run_update(reducer, std::move(update))) {
        forced = true;
      } else if (deadline == no_deadline) {
        deadline = deadline_after(reducer.timings.debounce);
      }
    }
    if (forced) {
      deadline = no_deadline;
      flush_run_state(reducer, true);
    }
    // Each receive takes the whole queue, so however fast updates come, snapshots keep coming.
    if (deadline != no_deadline && Clock::now() >= deadline) {
      deadline = no_deadline;
      flush_run_state(reducer, false);
    }
  }
  if (deadline != no_deadline) flush_run_state(reducer, false);
  receiver.close();
  return std::move(reducer.state);
}

Result<std::future<records::AgentRunState>> spawn_event_pump(ReducerState reducer,
                                                             RunEventReceiver receiver) {
  return start_task("run-pump",
                    [reducer = std::move(reducer), receiver = std::move(receiver)]() mutable {
                      return pump_run_events(std::move(reducer), std::move(receiver));
                    });
}

}  // namespace vorlik::agent
