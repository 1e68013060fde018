/*
 * Drives the exit path with real runs, databases and clocks, and judges it by elapsed time, cancel
 * flags and the size of the write-ahead log. Each file database starts with a log that is not
 * empty, so a size of zero afterwards shows that the checkpoint ran. Where the wait should end
 * early, the bound is 60 s and the test allows 30 s: a slow machine passes, a wait that runs to
 * the bound does not.
 */
#include "app/exit.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "core/threads.hpp"
#include "db/open.hpp"
#include "db/test_support.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using agent::LiveRun;
using agent::LiveRunInfo;
using vorlik::testing::ScratchDir;

std::shared_ptr<LiveRun> register_run(const agent::LiveRunRegistry& registry,
                                      const std::string& thread_id) {
  auto run = std::make_shared<LiveRun>(
      LiveRunInfo{.run_id = "run_" + thread_id, .thread_id = thread_id, .project_id = "proj_1"});
  agent::insert_live_run(registry, run);
  return run;
}

std::shared_ptr<LiveRun> add_child(const std::shared_ptr<LiveRun>& parent) {
  auto child = std::make_shared<LiveRun>(LiveRunInfo{.run_id = parent->run_id + "_child",
                                                     .thread_id = parent->thread_id,
                                                     .parent_run_id = parent->run_id},
                                         parent);
  // The child never goes into the registry itself, so the exit has to reach it through its
  // parent's cancellation.
  agent::add_child_run(*parent, child);
  return child;
}

// A database file in WAL mode whose log holds uncheckpointed pages.
std::shared_ptr<db::Db> database_with_pending_log(const fs::path& path) {
  // The caller must keep the handle open until it has measured the log: SQLite folds the log back
  // and deletes it when the last connection closes.
  auto db = db::open_database(path).value();
  db::testing::execute(*db, "INSERT INTO projects (id, name) VALUES ('proj_1', 'One')");
  EXPECT_GT(fs::file_size(path.string() + "-wal"), 0u);
  return db;
}

TEST(Exit, RunsThatIgnoreCancelShareOneBoundAndTheLogIsFoldedBack) {
  ScratchDir dir;
  const fs::path path = dir / "vorlik.db";
  auto db = database_with_pending_log(path);
  agent::LiveRunRegistry registry;
  auto first = register_run(registry, "thr_1");
  auto second = register_run(registry, "thr_2");
  auto child = add_child(first);

  const auto bound = 1s;
  ::testing::internal::CaptureStderr();
  const auto started = Clock::now();
  on_exit_event(registry, *db, bound);
  const auto took = Clock::now() - started;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // Neither run ever finishes: the exit waits the bound once, not once per run.
  EXPECT_GE(took, bound);
  // The first wait uses up the whole second and the next run gets zero; a full wait for each
  // registered run would take 2 s and fail here.
  EXPECT_LT(took, 2 * bound);
  for (const auto& run : {first, second, child}) {
    EXPECT_TRUE(run->cancelled.load()) << run->run_id;
    EXPECT_TRUE(run->cancel.cancelled()) << run->run_id;
  }
  EXPECT_EQ(fs::file_size(path.string() + "-wal"), 0u);
  // The row is still there, so the log was folded into the database and not dropped.
  EXPECT_EQ(db::testing::integer(*db, "SELECT count(*) FROM projects"), 1);
}

TEST(Exit, RunsThatStopWhenCancelledEndTheWaitEarly) {
  auto db = db::open_memory_database().value();
  agent::LiveRunRegistry registry;
  auto run = register_run(registry, "thr_1");
  // The run's own cancellation path: it notices the cancel and finishes.
  std::jthread task([run] {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // The predicate is never true and nobody notifies, so the stop request alone ends the wait;
    // one made before the wait began ends it at once.
    woken.wait(lock, run->cancel.token(), [] { return false; });
    agent::finish_live_run(*run);
  });

  const auto started = Clock::now();
  on_exit_event(registry, *db, 60s);
  EXPECT_LT(Clock::now() - started, 30s);
  EXPECT_TRUE(agent::run_is_finished(*run));
}

TEST(Exit, DetachedTasksAreStoppedAndAwaitedBeforeTheLogIsFoldedBack) {
  ScratchDir dir;
  const fs::path path = dir / "vorlik.db";
  auto db = database_with_pending_log(path);
  // Like a title attempt: it runs until the process ends, then writes what it has.
  auto task = start_task("late-writer", [db, ending = process_end_token()] {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait(lock, ending, [] { return false; });
    // Written after the end was requested: had the checkpoint come before the wait for this task,
    // the row would stay in the log and its size below would not be zero.
    db::testing::execute(*db, "INSERT INTO projects (id, name) VALUES ('proj_2', 'Two')");
  });
  ASSERT_TRUE(task);

  const auto started = Clock::now();
  on_exit_event(agent::LiveRunRegistry{}, *db, 60s);
  EXPECT_LT(Clock::now() - started, 30s);
  // A zero wait only polls, so the task must already have ended.
  EXPECT_EQ(task->wait_for(0s), std::future_status::ready);
  EXPECT_EQ(db::testing::integer(*db, "SELECT count(*) FROM projects"), 2);
  EXPECT_EQ(fs::file_size(path.string() + "-wal"), 0u);
}

TEST(Exit, WithNoRunsTheCheckpointStillRunsAndNothingIsPrinted) {
  ScratchDir dir;
  const fs::path path = dir / "vorlik.db";
  auto db = database_with_pending_log(path);
  ::testing::internal::CaptureStderr();
  on_exit_event(agent::LiveRunRegistry{}, *db);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fs::file_size(path.string() + "-wal"), 0u);
}

}  // namespace
}  // namespace vorlik::app
