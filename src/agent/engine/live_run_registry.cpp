/*
 * Keeps the current run of each thread in a map split into shards by a hash of the thread id, so
 * work on different shards does not contend. Lookups and visits share a shard's lock; inserts and
 * removals hold it alone. An insert replaces the thread's earlier run.
 */
#include "agent/engine/live_run_registry.hpp"

#include <array>
#include <shared_mutex>
#include <unordered_map>

namespace vorlik::agent {

namespace {

// Being transparent, together with std::equal_to<>, lets find take a string_view without building
// a string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

constexpr std::size_t kShardCount = 16;

}  // namespace

struct LiveRunShards {
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<LiveRun>, TextHash, std::equal_to<>> runs;
  };
  std::array<Shard, kShardCount> shards;

  Shard& shard_for(std::string_view thread_id) {
    return shards[TextHash{}(thread_id) % kShardCount];
  }
};

LiveRunRegistry::LiveRunRegistry()
    : runs(std::make_shared<LiveRunShards>()), start_lock(std::make_shared<std::mutex>()) {}

std::shared_ptr<LiveRun> get_live_run(const LiveRunRegistry& registry, std::string_view thread_id) {
  auto& shard = registry.runs->shard_for(thread_id);
  std::shared_lock lock(shard.mutex);
  auto found = shard.runs.find(thread_id);
  return found == shard.runs.end() ? nullptr : found->second;
}

void insert_live_run(const LiveRunRegistry& registry, std::shared_ptr<LiveRun> run) {
  auto& shard = registry.runs->shard_for(run->thread_id);
  std::shared_ptr<LiveRun> replaced;
  {
    std::unique_lock lock(shard.mutex);
    // The key is read before `run` is moved from; for a new thread the slot starts null.
    auto& slot = shard.runs[run->thread_id];
    replaced = std::exchange(slot, std::move(run));
  }
  // Released outside the lock: the last reference may run a handle's destructor.
}

void remove_live_run_if_same(const LiveRunRegistry& registry, std::string_view thread_id,
                             std::string_view run_id) {
  auto& shard = registry.runs->shard_for(thread_id);
  // Declared before the lock so the handle is released after the lock is.
  std::shared_ptr<LiveRun> removed;
  std::unique_lock lock(shard.mutex);
  auto found = shard.runs.find(thread_id);
  // The run id must match too, so a run that ends late cannot remove its successor on the same
  // thread.
  if (found == shard.runs.end() || found->second->run_id != run_id) return;
  removed = std::move(found->second);
  shard.runs.erase(found);
}

// Shards are locked one after another, so the visit is no snapshot of a single moment. `visit`
// runs under the lock and must not insert or remove runs.
void for_each_live_run(const LiveRunRegistry& registry, const LiveRunVisitor& visit) {
  for (auto& shard : registry.runs->shards) {
    std::shared_lock lock(shard.mutex);
    for (const auto& [thread_id, run] : shard.runs) {
      if (!visit(thread_id, run)) return;
    }
  }
}

bool has_active_runs(const LiveRunRegistry& registry) {
  bool active = false;
  for_each_live_run(registry, [&](const std::string&, const std::shared_ptr<LiveRun>& run) {
    // Stopping at the first unfinished run keeps a later finished one from overwriting the result.
    active = !run_is_finished(*run);
    return !active;
  });
  return active;
}

}  // namespace vorlik::agent
