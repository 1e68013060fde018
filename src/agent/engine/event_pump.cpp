#include "agent/engine/event_pump.hpp"

#include "core/threads.hpp"

namespace vorlik::agent {

records::AgentRunState pump_run_events(ReducerState reducer, RunEventReceiver receiver) {
  // When the next snapshot may go out; `no_deadline` while nothing waits to be published and no
  // flush is recent.
  Deadline deadline = no_deadline;
  // Changes applied since the last flush.
  bool unpublished = false;
  for (;;) {
    auto received = receiver.receive_all(deadline);
    if (received.status == ReceiveStatus::ended) break;
    // Updates that arrived together are published together: when several steps end at once, one
    // forced flush carries them all rather than one save and snapshot of the whole state each.
    bool forced = false;
    for (auto& update : received.updates) {
      forced = apply_run_update(reducer, std::move(update)) || forced;
      if (!unpublished && deadline == no_deadline) {
        deadline = deadline_after(reducer.timings.debounce);
      }
      unpublished = true;
    }
    if (forced || (deadline != no_deadline && Clock::now() >= deadline)) {
      if (unpublished) flush_run_state(reducer, forced);
      // A debounce from the flush on: text that comes during it waits in the queue without
      // waking the pump, so a steady stream costs one wake-up per snapshot, not two. A change is
      // still published within a debounce of its arrival, and snapshots stay a debounce apart.
      deadline = unpublished ? deadline_after(reducer.timings.debounce) : no_deadline;
      unpublished = false;
    }
  }
  if (unpublished) flush_run_state(reducer, false);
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
