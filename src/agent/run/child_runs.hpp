#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/engine/live_run.hpp"
#include "agent/engine/spawn_context.hpp"
#include "db/db.hpp"
#include "records/run_state.hpp"

namespace vorlik::agent {

// How a child run of a project ended.
struct ChildRunEnd {
  std::string run_id;
  std::string status;
  std::string role;
  std::string output;
  std::string project_id;
};

// What the kind of the root run makes of a child's end before its row is stored; it may note a
// line on the logs of the child's steps.
using ChildEnd =
    std::function<void(db::Db& db, const ChildRunEnd& child, std::vector<records::RunStep>& steps)>;

// How the steps of `run` start children: each child is a live run of its own below it, one
// level deeper, sharing the root run's count of children and what the root's kind makes of a
// child's end.
std::shared_ptr<const SpawnContext> spawn_context_for(
    std::shared_ptr<LiveRun> run, std::uint32_t level,
    std::shared_ptr<std::atomic<std::uint64_t>> child_slots, ChildEnd child_end);

// The context of a top-level run: level 0 and a fresh count.
std::shared_ptr<const SpawnContext> root_spawn_context(std::shared_ptr<LiveRun> run,
                                                       ChildEnd child_end);

// Runs one child of `parent` to its end: its own run id, state, queue, pump, stored row and
// recorded changes, one step "sub" through the provider dispatch. Never fails: every failure is
// a result with status "error" or "cancelled".
ChildRunResult run_child_agent(const std::shared_ptr<LiveRun>& parent, std::uint32_t level,
                               const std::shared_ptr<std::atomic<std::uint64_t>>& child_slots,
                               const ChildEnd& child_end, const ChildRequest& request,
                               const ChildRunSettings& shared);

}  // namespace vorlik::agent
