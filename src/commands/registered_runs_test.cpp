/*
 * Takes one run through registration, finishing and removal, and checks after each stage what the
 * thread and the project answer.
 */
#include "commands/registered_runs.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "agent/engine/live_run.hpp"

namespace vorlik::commands {
namespace {

TEST(RegisteredRuns, AThreadCountsUntilItsRunIsRemovedAProjectOnlyUntilItFinishes) {
  agent::LiveRunRegistry registry;
  // Holds a reference to the registry, so the registry is declared first and the later insert is
  // seen through it.
  const RegisteredRuns runs(registry);
  EXPECT_FALSE(runs.thread_has_run("thr_1"));
  EXPECT_FALSE(runs.project_has_unfinished_run("proj_1"));

  auto run = std::make_shared<agent::LiveRun>(
      agent::LiveRunInfo{.run_id = "run_1", .thread_id = "thr_1", .project_id = "proj_1"});
  agent::insert_live_run(registry, run);
  EXPECT_TRUE(runs.thread_has_run("thr_1"));
  EXPECT_FALSE(runs.thread_has_run("thr_2"));
  EXPECT_TRUE(runs.project_has_unfinished_run("proj_1"));
  EXPECT_FALSE(runs.project_has_unfinished_run("proj_2"));

  agent::finish_live_run(*run);
  // Finishing leaves the run registered: the thread still has it, while the project no longer
  // counts it.
  EXPECT_TRUE(runs.thread_has_run("thr_1"));
  EXPECT_FALSE(runs.project_has_unfinished_run("proj_1"));

  agent::remove_live_run_if_same(registry, "thr_1", "run_1");
  EXPECT_FALSE(runs.thread_has_run("thr_1"));
}

}  // namespace
}  // namespace vorlik::commands
