/*
 * Tests the folder lookup on an in-memory database, and the default-branch rules on real
 * repositories that git creates in a scratch folder. Remote refs are written by hand, so no remote
 * or fetch is needed.
 */
#include "services/git/project_repo.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "db/open.hpp"
#include "db/repos/projects.hpp"
#include "services/git/git_command.hpp"
#include "support/git_environment.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services {
namespace {

TEST(ProjectRepoPath, GivesTheStoredTextOrNamesWhatIsMissing) {
  auto db = db::open_memory_database().value();
  // The ".." and the trailing slash would both vanish if the path were canonicalised on the way.
  auto code = db::insert_project_row(*db, "app", "/src/../app/", "app", "code", std::nullopt);
  auto venture = db::insert_project_row(*db, "idea", std::nullopt, "", "venture", std::nullopt);
  // An empty string is stored here and no value at all in the row above; both must count as having
  // no folder.
  auto emptied = db::insert_project_row(*db, "odd", std::string(), "", "code", std::nullopt);
  ASSERT_TRUE(code && venture && emptied);
  EXPECT_EQ(project_repo_path(*db, code->id), "/src/../app/");
  EXPECT_EQ(project_repo_path(*db, venture->id),
            std::unexpected(AppError{404, "Project repository not found"}));
  EXPECT_EQ(project_repo_path(*db, emptied->id),
            std::unexpected(AppError{404, "Project repository not found"}));
  EXPECT_EQ(project_repo_path(*db, "proj_none"),
            std::unexpected(AppError{404, "Project not found"}));
}

class DefaultBranchTest : public ::testing::Test {
 protected:
  DefaultBranchTest() { env = testing::git_environment(scratch.path(), std::getenv("PATH")); }
  // ASSERT_TRUE leaves with a bare return, so this has to be void; it ends the helper, not the
  // test that called it.
  void git(const std::string& repo, std::vector<std::string> arguments) {
    auto ran = run_git(env, repo, arguments, 20000);
    ASSERT_TRUE(ran) << ran.error().message;
  }
  std::string default_branch(const std::string& repo) {
    return read_default_branch(untrusted_repo_git(env, repo, git_local_timeout_ms).value());
  }
  std::string init_repo(const std::string& name, const std::string& branch) {
    std::string repo = (scratch / name).string();
    std::filesystem::create_directories(repo);
    git(repo, {"init", "-q", "-b", branch});
    // Until the first commit the branch has no ref, so the lookup of a local main or master would
    // miss it and `update-ref … HEAD` would have no commit to point at.
    git(repo, {"commit", "-q", "--allow-empty", "-m", "first"});
    return repo;
  }
  testing::ScratchDir scratch;
  Environment env;
};

TEST_F(DefaultBranchTest, FollowsOriginHeadThenLocalBranchesThenConfig) {
  std::string repo = init_repo("r", "main");
  // Local main exists as well, so getting "develop" shows that origin/HEAD is asked before it.
  git(repo, {"update-ref", "refs/remotes/origin/develop", "HEAD"});
  git(repo, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/develop"});
  EXPECT_EQ(default_branch(repo), "develop");

  std::string legacy = init_repo("legacy", "master");
  EXPECT_EQ(default_branch(legacy), "master");

  // With neither main nor master here, the first answer is the constant "main", a branch this
  // repository does not have; setting the config then puts "trunk" ahead of it.
  std::string trunk = init_repo("trunk", "trunk");
  EXPECT_EQ(default_branch(trunk), "main");
  git(trunk, {"config", "init.defaultBranch", "trunk"});
  EXPECT_EQ(default_branch(trunk), "trunk");
}

// Both sources that can supply a name give one starting with "-", and the only local branch is
// trunk, so the rules run down to the constant.
TEST_F(DefaultBranchTest, PassesOverANameShapedLikeAnOption) {
  std::string repo = init_repo("r", "trunk");
  git(repo, {"update-ref", "refs/remotes/origin/-exec", "HEAD"});
  git(repo, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/-exec"});
  git(repo, {"config", "init.defaultBranch", "--upload-pack=touch"});
  EXPECT_EQ(default_branch(repo), "main");
}

}  // namespace
}  // namespace vorlik::services
