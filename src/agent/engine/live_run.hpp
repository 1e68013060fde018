#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/engine/run_events.hpp"
#include "core/cancel_scope.hpp"
#include "core/wait.hpp"
#include "ipc/call.hpp"
#include "records/run_state.hpp"

namespace vorlik::agent {

// Who a run is; fixed when its handle is made.
struct LiveRunInfo {
  std::string run_id;
  std::string thread_id;
  std::optional<std::string> project_id;
  // The canonical repository path, or "venture:<project id>"; a run without one never conflicts.
  std::optional<std::string> repo_key;
  // The messageId of the request that started the run, to recognise a repeated request.
  std::optional<std::string> request_id;
  std::optional<std::string> parent_run_id;
  std::optional<std::string> spawn_label;
  std::optional<std::string> spawn_step_id;
};

// What the window channels of a run need; guarded by LiveRun::state_mutex.
struct LiveRunChannels {
  SharedRunState latest_snapshot;
  std::optional<RunEvent> terminal_event;
  // The latest state of every descendant, in the order their ids were first seen.
  std::vector<std::pair<std::string, SharedRunState>> child_snapshots;
  std::vector<std::shared_ptr<ipc::Channel>> subscribers;
};

// The shared handle of one run. Lock rules: `state_mutex` is never taken under a registry shard
// lock nor together with another run's; `children_mutex` is held only to copy or append.
struct LiveRun : LiveRunInfo {
  // A child's token is derived from its parent's, so it is born cancelled when the parent is.
  explicit LiveRun(LiveRunInfo info, const std::shared_ptr<LiveRun>& parent_run = nullptr);

  CancelScope cancel;
  const std::weak_ptr<LiveRun> parent;
  // Set once, after the run's last database write and last event.
  Event finished;
  std::atomic<bool> cancelled{false};

  std::mutex children_mutex;
  std::vector<std::shared_ptr<LiveRun>> children;

  std::mutex state_mutex;
  LiveRunChannels state;
};

bool run_is_finished(const LiveRun& run);

// Cancels the run and, through a copy of each child list, every descendant. Never waits;
// repeating it is harmless.
void cancel_live_run(LiveRun& run);

// True once the run has finished, false when `bound` passes first. Does not cancel.
bool stop_run_with_timeout(const LiveRun& run, Clock::duration bound);

void add_child_run(LiveRun& parent, std::shared_ptr<LiveRun> child);

// Cancels the children that have not finished, then marks the run finished.
void finish_live_run(LiveRun& run);

// A copy of the last published snapshot, if any, that the caller may change.
std::optional<records::AgentRunState> latest_run_snapshot(LiveRun& run);

}  // namespace vorlik::agent
