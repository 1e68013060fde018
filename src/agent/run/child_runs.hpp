#pragma once

#include <cstdint>
#include <memory>

#include "agent/engine/live_run.hpp"
#include "agent/engine/spawn_context.hpp"

namespace vorlik::agent {

// How the steps of `run` start children: each child is a live run of its own below it, one
// level deeper, sharing the root run's count of children.
std::shared_ptr<const SpawnContext> spawn_context_for(
    std::shared_ptr<LiveRun> run, std::uint32_t level,
    std::shared_ptr<std::atomic<std::uint64_t>> child_slots);

// The context of a top-level run: level 0 and a fresh count.
std::shared_ptr<const SpawnContext> root_spawn_context(std::shared_ptr<LiveRun> run);

// Runs one child of `parent` to its end: its own run id, state, queue, pump, stored row and
// recorded changes, one step "sub" through the provider dispatch. Never fails: every failure is
// a result with status "error" or "cancelled".
ChildRunResult run_child_agent(const std::shared_ptr<LiveRun>& parent, std::uint32_t level,
                               const std::shared_ptr<std::atomic<std::uint64_t>>& child_slots,
                               const ChildRequest& request, const ChildRunSettings& shared);

}  // namespace vorlik::agent
