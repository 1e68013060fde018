/*
 * Links runs into a tree and carries cancelling and finishing through it. Cancelling descends to
 * every descendant, while finishing cancels the unfinished children and then sets the event that
 * waiters look at. A parent owns its children; a child refers back only weakly.
 */
#include "agent/engine/live_run.hpp"

namespace vorlik::agent {
namespace {

std::vector<std::shared_ptr<LiveRun>> copy_children(LiveRun& run) {
  std::lock_guard lock(run.children_mutex);
  return run.children;
}

}  // namespace

LiveRun::LiveRun(LiveRunInfo info, const std::shared_ptr<LiveRun>& parent_run)
    : LiveRunInfo(std::move(info)),
      cancel(parent_run ? CancelScope(parent_run->cancel.token()) : CancelScope()),
      parent(parent_run) {}

bool run_is_finished(const LiveRun& run) {
  return run.finished.is_set();
}

void cancel_live_run(LiveRun& run) {
  run.cancelled.store(true);
  run.cancel.cancel();
  // The copy is made and the mutex released before descending, so no two children mutexes are
  // ever held at once.
  for (const auto& child : copy_children(run)) cancel_live_run(*child);
}

bool stop_run_with_timeout(const LiveRun& run, Clock::duration bound) {
  return run.finished.wait_for(bound);
}

void add_child_run(LiveRun& parent, std::shared_ptr<LiveRun> child) {
  std::lock_guard lock(parent.children_mutex);
  parent.children.push_back(std::move(child));
}

void finish_live_run(LiveRun& run) {
  for (const auto& child : copy_children(run)) {
    if (!run_is_finished(*child)) cancel_live_run(*child);
  }
  // Set last, so a waiter woken here finds the children already told to stop, though they may
  // still be running.
  run.finished.set();
}

std::optional<records::AgentRunState> latest_run_snapshot(LiveRun& run) {
  SharedRunState latest;
  {
    std::lock_guard lock(run.state_mutex);
    latest = run.state.latest_snapshot;
  }
  // The full state is copied only after the mutex is released, which keeps the lock short.
  if (!latest) return std::nullopt;
  return *latest;
}

}  // namespace vorlik::agent
