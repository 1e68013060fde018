#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "agent/engine/live_run_registry.hpp"
#include "core/error.hpp"
#include "core/wait.hpp"
#include "db/db.hpp"

namespace vorlik::app {

// How long the exit waits for the live runs and the detached tasks to wind down, all of them
// together.
inline constexpr std::chrono::seconds kExitRunBound{10};

// Waits until every run has finished or `deadline` has passed, whichever is first, so that
// many stubborn runs cost no more than one; then stops the shared Codex app-server. The runs
// must have been cancelled already.
void shutdown_live_runs(const std::vector<std::shared_ptr<agent::LiveRun>>& runs,
                        Deadline deadline);

// The end of the process once the window's event loop is over: cancels every live run (with
// its children) and requests the end of the detached tasks (titles) at once, waits for the runs
// as `shutdown_live_runs` does and then for the detached tasks, all within `bound`, and
// checkpoints the database, reporting a failed checkpoint on standard error only.
void on_exit_event(const agent::LiveRunRegistry& registry, db::Db& db,
                   Clock::duration bound = kExitRunBound);

}  // namespace vorlik::app
