/*
 * Checks the repository guard on real folders, since run and query are compared by keys made from
 * paths. The fixture owns a folder tree and a registry; a test adds runs to that registry and then
 * asks about a path.
 */
#include "commands/git_guard.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/run/run_admission.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::commands {
namespace {

struct GitGuard : ::testing::Test {
  GitGuard() {
    std::filesystem::create_directories(scratch / "repo" / "sub");
    std::filesystem::create_directory_symlink(scratch / "repo", scratch / "link");
  }
  std::shared_ptr<agent::LiveRun> run_in(const std::filesystem::path& folder) {
    auto run = std::make_shared<agent::LiveRun>(
        agent::LiveRunInfo{.run_id = "run-" + folder.filename().string(),
                           .thread_id = "thread-" + folder.filename().string(),
                           .repo_key = agent::repository_key(folder.string())});
    agent::insert_live_run(registry, run);
    return run;
  }
  testing::ScratchDir scratch;
  agent::LiveRunRegistry registry;
};

TEST_F(GitGuard, RefusesWhileAnUnfinishedRunWorksInTheSameRepository) {
  // Spells the repository as `link/./`, while the run below is registered under `repo`: a match
  // needs one key for both.
  const std::string through_link = (scratch / "link" / ".").string() + "/";
  EXPECT_TRUE(ensure_repo_idle(registry, through_link));
  auto run = run_in(scratch / "repo");
  EXPECT_EQ(ensure_repo_idle(registry, through_link),
            std::unexpected(AppError{
                409, "Stop the active agent before changing Git state for this repository"}));
  // The run stays in the registry; its finished flag alone frees the repository.
  run->finished.set();
  EXPECT_TRUE(ensure_repo_idle(registry, through_link));
}

TEST_F(GitGuard, ARunInAFolderAboveOrBelowIsAnotherRepository) {
  run_in(scratch / "repo" / "sub");
  run_in(scratch.path());
  EXPECT_TRUE(ensure_repo_idle(registry, (scratch / "repo").string()));
}

}  // namespace
}  // namespace vorlik::commands
