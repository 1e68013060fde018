/*
 * Checks two rules around starting an agent run: a thread whose previous run does not stop refuses
 * the new message, and a project's repository key depends on the resolved folder. The first test
 * registers a live run that nothing takes out again, so the wait has to run out.
 */
#include "agent/run_admission.hpp"

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"

namespace vorlik::agent {
namespace {

using namespace std::chrono_literals;

// A channel nobody reads.
struct NullChannel : ipc::Channel {
  Result<void> send(ipc::Json) override { return {}; }
  Result<void> send_text(std::string) override { return {}; }
};

TEST(RunAdmission, APreviousRunThatIgnoresItsCancelRefusesTheNewMessage) {
  EXPECT_EQ(kReplaceRunBound, 15s);
  LiveRunRegistry registry;
  // No worker stands behind this run, so nothing reacts to its cancel flag.
  auto stuck = std::make_shared<LiveRun>(LiveRunInfo{.run_id = "old", .thread_id = "thr_1"});
  insert_live_run(registry, stuck);
  const db::Project project{.id = "proj_1"};
  auto refused = start_agent_run(registry, RunResources{}, project,
                                 RunRequest{.thread_id = "thr_1", .prompt = "next"},
                                 std::make_shared<NullChannel>(), 50ms);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 409);
  EXPECT_EQ(refused.error().message,
            "The previous agent did not stop in time. Wait for it to terminate before starting "
            "another run.");
  // The refusal does not undo the cancel request, and the old run stays registered under its
  // thread.
  EXPECT_TRUE(stuck->cancelled.load());
  EXPECT_EQ(get_live_run(registry, "thr_1"), stuck);
}

TEST(RunAdmission, RepositoryKeysFollowTheFolderNotItsSpelling) {
  testing::ScratchDir dir;
  std::filesystem::create_directory(dir / "repo");
  std::filesystem::create_directory_symlink(dir / "repo", dir / "link");
  const db::Project direct{.id = "a", .repo_path = (dir / "repo").string()};
  const db::Project linked{.id = "b", .repo_path = (dir / "link").string()};
  EXPECT_EQ(repository_key(direct), repository_key(linked));
  // Without a repo path the key is built from the project id; a path that does not exist is kept
  // as written.
  EXPECT_EQ(repository_key(db::Project{.id = "v1"}), "venture:v1");
  EXPECT_EQ(repository_key(db::Project{.id = "x", .repo_path = "/nonexistent/x"}),
            "/nonexistent/x");
}

}  // namespace
}  // namespace vorlik::agent
