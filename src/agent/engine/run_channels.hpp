#pragma once

#include <memory>

#include "agent/engine/live_run.hpp"
#include "agent/engine/run_events.hpp"
#include "core/error.hpp"
#include "ipc/call.hpp"

namespace vorlik::agent {

// One event as one JSON message; the channel's failure (the page is gone) goes to the caller.
Result<void> send_run_event(ipc::Channel& channel, const RunEvent& event);

// Replays runStarted, the latest snapshot, the child snapshots and the terminal event to a new
// channel, then keeps it for what follows unless the run has already ended. Failed sends of the
// replay are ignored; such a channel goes at its next failed send.
void attach_subscriber(LiveRun& run, std::shared_ptr<ipc::Channel> channel);

// Keeps the latest snapshot and the terminal event for late subscribers, sends the event to every
// subscriber (dropping those whose send fails), then hands it up the chain of parent runs in its
// child form. `state_text`, when given, is the snapshot's state already in its stored form, so a
// snapshot is written once for every channel along the chain.
void publish_run_event(LiveRun& run, RunEvent event,
                       std::shared_ptr<const std::string> state_text = nullptr);

}  // namespace vorlik::agent
