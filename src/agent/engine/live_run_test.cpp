/*
 * Exercises the thread-keyed registry of live runs and the lifecycle calls on single runs: cancel,
 * finish and the bounded wait for a finish. The helpers build top-level runs and parent-linked
 * children, and each test makes its own registry or run tree, so no state passes between tests.
 * Registry tests follow an entry through insert, replace and removal by run id. Run tests check
 * which relatives a cancel or finish reaches.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "agent/engine/live_run_registry.hpp"

namespace vorlik::agent {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<LiveRun> top_run(std::string run_id, std::string thread_id,
                                 std::optional<std::string> repo_key = std::nullopt) {
  return std::make_shared<LiveRun>(LiveRunInfo{.run_id = std::move(run_id),
                                               .thread_id = std::move(thread_id),
                                               .project_id = "prj_1",
                                               .repo_key = std::move(repo_key)});
}

// Links both directions: the constructor receives the parent, and add_child_run then gives the
// parent the finished child. Cancel and finish tests rely on the second link to reach descendants
// from the parent.
std::shared_ptr<LiveRun> child_of(const std::shared_ptr<LiveRun>& parent, std::string run_id) {
  auto child = std::make_shared<LiveRun>(LiveRunInfo{.run_id = std::move(run_id),
                                                     .thread_id = parent->thread_id,
                                                     .parent_run_id = parent->run_id},
                                         parent);
  add_child_run(*parent, child);
  return child;
}

TEST(LiveRunRegistry, InsertReplacesAndRemoveOnlyTakesTheSameRun) {
  LiveRunRegistry registry;
  auto first = top_run("r1", "t1");
  insert_live_run(registry, first);
  EXPECT_EQ(get_live_run(registry, "t1"), first);
  EXPECT_EQ(get_live_run(registry, "t2"), nullptr);

  auto second = top_run("r2", "t1");
  insert_live_run(registry, second);
  EXPECT_EQ(get_live_run(registry, "t1"), second);

  // The replaced run ending late must not remove its successor.
  remove_live_run_if_same(registry, "t1", "r1");
  EXPECT_EQ(get_live_run(registry, "t1"), second);
  remove_live_run_if_same(registry, "t1", "r2");
  EXPECT_EQ(get_live_run(registry, "t1"), nullptr);

  // A copy of the registry shares the map.
  LiveRunRegistry copy = registry;
  insert_live_run(copy, first);
  EXPECT_EQ(get_live_run(registry, "t1"), first);
}

TEST(LiveRunRegistry, FinishedRunsAreNotActiveButStillRegistered) {
  LiveRunRegistry registry;
  EXPECT_FALSE(has_active_runs(registry));
  auto run = top_run("r1", "t1", "/repo");
  insert_live_run(registry, run);
  EXPECT_TRUE(has_active_runs(registry));

  finish_live_run(*run);
  EXPECT_FALSE(has_active_runs(registry));
  // Deleting or archiving the thread still sees the entry until the run task removes it.
  EXPECT_EQ(get_live_run(registry, "t1"), run);
}

TEST(LiveRunRegistry, WalkVisitsEveryEntryAndStopsWhenAsked) {
  LiveRunRegistry registry;
  // The ids t0 to t39 are all distinct, because a repeated thread id would replace an entry and
  // lower the count below 40.
  for (int i = 0; i < 40; ++i) {
    insert_live_run(registry, top_run("r" + std::to_string(i), "t" + std::to_string(i)));
  }
  int visited = 0;
  for_each_live_run(registry, [&](const std::string&, const std::shared_ptr<LiveRun>&) {
    ++visited;
    return true;
  });
  EXPECT_EQ(visited, 40);
  visited = 0;
  // The visitor returns true at counts 1 and 2 and false at 3, so the entry that stops the walk is
  // itself counted.
  for_each_live_run(
      registry, [&](const std::string&, const std::shared_ptr<LiveRun>&) { return ++visited < 3; });
  EXPECT_EQ(visited, 3);
}

TEST(LiveRun, CancelCascadesToEveryDescendantAndMayRepeat) {
  auto run = top_run("r1", "t1");
  auto child = child_of(run, "run_c");
  auto grandchild = child_of(child, "run_g");

  // The second round cancels a tree that is already cancelled and expects the same flags and
  // tokens.
  for (int round = 0; round < 2; ++round) {
    cancel_live_run(*run);
    for (const auto* each : {run.get(), child.get(), grandchild.get()}) {
      EXPECT_TRUE(each->cancelled.load());
      EXPECT_TRUE(each->cancel.token().stop_requested());
    }
  }
  // A child spawned from a cancelled parent is born cancelled.
  auto late = child_of(run, "run_late");
  EXPECT_TRUE(late->cancel.token().stop_requested());
}

TEST(LiveRun, CancellingAChildLeavesItsParentAlone) {
  auto run = top_run("r1", "t1");
  auto child = child_of(run, "run_c");
  cancel_live_run(*child);
  EXPECT_FALSE(run->cancelled.load());
  EXPECT_FALSE(run->cancel.token().stop_requested());
}

TEST(LiveRun, StopWaitAnswersAtOnceOnAFinishedRunAndFalseAfterTheBound) {
  auto run = top_run("r1", "t1");
  // Nothing has finished the run yet, so the wait uses up its 30 ms and reports false.
  EXPECT_FALSE(stop_run_with_timeout(*run, 30ms));

  // Capturing the shared pointer by value gives the thread its own hold on the run.
  std::thread finisher([run] {
    std::this_thread::sleep_for(20ms);
    finish_live_run(*run);
  });
  // The finish comes after about 20 ms; the 60 s bound only leaves room for a slow machine.
  EXPECT_TRUE(stop_run_with_timeout(*run, 60s));
  finisher.join();
  // A zero bound still gives true, so an earlier finish counts without any waiting time.
  EXPECT_TRUE(stop_run_with_timeout(*run, 0ms));
}

TEST(LiveRun, FinishCancelsOnlyChildrenStillWorking) {
  auto run = top_run("r1", "t1");
  auto done = child_of(run, "run_done");
  auto working = child_of(run, "run_working");
  // Must come before the parent finishes, so that one child is already done and the other is still
  // working.
  finish_live_run(*done);

  finish_live_run(*run);
  EXPECT_TRUE(run_is_finished(*run));
  EXPECT_FALSE(done->cancelled.load());
  EXPECT_TRUE(working->cancelled.load());
  // Finishing is not cancelling: the parent's own flag stays clear even though its working child
  // was cancelled.
  EXPECT_FALSE(run->cancelled.load());
}

}  // namespace
}  // namespace vorlik::agent
