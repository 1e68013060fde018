#include "agent/engine/event_pump.hpp"

#include "core/threads.hpp"

namespace vorlik::agent {

namespace {

// Streamed text and log lines come by the hundred, so publishing them starts the debounce. Any
// other change published alone (the reset before each model call) does not: the words that
// follow it are news.
bool paces(const RunUpdate& update) {
  return std::holds_alternative<OutputDelta>(update) ||
         std::holds_alternative<ThoughtDelta>(update) || std::holds_alternative<LogLine>(update);
}

}  // namespace

records::AgentRunState pump_run_events(ReducerState reducer, RunEventReceiver receiver) {
  // When the next snapshot may go out; `no_deadline` while no snapshot went out within the last
  // debounce, so that the next change is published at once: a reply's first words and a run's
  // last ones are not held back, and a steady stream still costs one snapshot per debounce.
  Deadline deadline = no_deadline;
  // Changes applied since the last flush, and whether any of them paces the snapshots.
  bool unpublished = false;
  bool paced = false;
  for (;;) {
    auto received = receiver.receive_all(deadline);
    if (received.status == ReceiveStatus::ended) break;
    // Updates that arrived together are published together: when several steps end at once, one
    // forced flush carries them all rather than one save and snapshot of the whole state each.
    bool forced = false;
    for (auto& update : received.updates) {
      paced = paced || paces(update);
      forced = apply_run_update(reducer, std::move(update)) || forced;
      unpublished = true;
    }
    const bool due = deadline == no_deadline || Clock::now() >= deadline;
    if (unpublished && (forced || due)) {
      flush_run_state(reducer, forced);
      // Text that comes during the debounce waits in the queue without waking the pump. A forced
      // flush (a step starting or ending) starts no debounce: the text after it is news.
      deadline = forced || !paced ? no_deadline : deadline_after(reducer.timings.debounce);
      unpublished = false;
      paced = false;
    } else if (due) {
      deadline = no_deadline;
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
