#pragma once

#include <future>

#include "agent/engine/run_event_queue.hpp"
#include "agent/engine/run_reducer.hpp"

namespace vorlik::agent {

// Applies the queue's updates until every producer is gone and the queue is empty, publishing a
// snapshot at once for a change after a quiet debounce or a forced update, and otherwise at most
// one debounce after the snapshot before (once for all the updates taken from the queue
// together); then closes the queue and hands back the final state.
records::AgentRunState pump_run_events(ReducerState reducer, RunEventReceiver receiver);

// Runs the pump on a thread of its own; the future yields the final state.
Result<std::future<records::AgentRunState>> spawn_event_pump(ReducerState reducer,
                                                             RunEventReceiver receiver);

}  // namespace vorlik::agent
