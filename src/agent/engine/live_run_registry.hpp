#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "agent/engine/live_run.hpp"

namespace vorlik::agent {

struct LiveRunShards;

// The live top-level runs, at most one per thread. Copies share the map and the start lock, so
// a task can hold its own copy.
struct LiveRunRegistry {
  LiveRunRegistry();

  std::shared_ptr<LiveRunShards> runs;
  // Serialises the admission of new runs; the outermost lock, taken only by run admission.
  std::shared_ptr<std::mutex> start_lock;
};

std::shared_ptr<LiveRun> get_live_run(const LiveRunRegistry& registry, std::string_view thread_id);

// Stores the run under its thread id, replacing (and releasing) whatever was there.
void insert_live_run(const LiveRunRegistry& registry, std::shared_ptr<LiveRun> run);

// Removes the thread's entry only when it is this run, so a run that ends late never removes
// the run that replaced it.
void remove_live_run_if_same(const LiveRunRegistry& registry, std::string_view thread_id,
                             std::string_view run_id);

// Visits the entries shard by shard under each shard's read lock; the visitor may only read
// `finished` of the runs it sees (no run's state lock) and returns false to stop the walk.
using LiveRunVisitor =
    std::function<bool(const std::string& thread_id, const std::shared_ptr<LiveRun>& run)>;
void for_each_live_run(const LiveRunRegistry& registry, const LiveRunVisitor& visit);

// Whether any registered run has not finished yet.
bool has_active_runs(const LiveRunRegistry& registry);

}  // namespace vorlik::agent
