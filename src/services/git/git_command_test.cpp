/*
 * Runs the wrappers against a real git in a scratch repository with one commit. The tests pin down
 * where the two differ: read_git_output folds empty output and failure together, while run_git
 * returns empty text as a success and a failure with its message and exit code.
 */
#include "services/git/git_command.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/git_environment.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services {
namespace {

// GoogleTest builds a new fixture for each test, so the repository is made afresh and a change
// staged by one test does not reach another.
class GitCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ignore_sigpipe(); }

  void SetUp() override {
    environment = testing::git_environment(scratch.path());
    repository = (scratch / "repo").string();
    // The branch is named here because git's own default depends on its configuration, and the
    // tests expect "main".
    git({"init", "-q", "-b", "main", repository});
    // The stream is a temporary: it closes at the end of the statement, so the text is written out
    // before git reads the file.
    std::ofstream(scratch / "repo" / "a.txt") << "a\n";
    git({"-C", repository, "add", "a.txt"});
    git({"-C", repository, "commit", "-q", "-m", "first"});
  }

  // Set-up steps run git directly, so a fault in the wrappers cannot hide behind them.
  void git(std::vector<std::string> arguments) {
    auto result =
        run_process(environment, std::nullopt, std::nullopt, "git", arguments, 10000, 1 << 20);
    ASSERT_TRUE(result.has_value()) << result.error().message;
  }

  testing::ScratchDir scratch;
  Environment environment;
  std::string repository;
};

TEST_F(GitCommandTest, ReadGitOutputTrimsUnicodeWhiteSpace) {
  git({"-C", repository, "config", "vorlik.padded", "\u00A0 value\u3000"});
  EXPECT_EQ(read_git_output(environment, repository, {"config", "vorlik.padded"}), "value");
  EXPECT_EQ(read_git_output(environment, repository, {"rev-parse", "--abbrev-ref", "HEAD"}),
            "main");
}

TEST_F(GitCommandTest, ReadGitOutputGivesNothingForEmptyOrFailedRuns) {
  // Three causes give the same answer: a clean tree prints nothing, a missing directory makes git
  // fail, and a PATH without git leaves nothing to start.
  EXPECT_EQ(read_git_output(environment, repository, {"status", "--porcelain"}), std::nullopt);
  EXPECT_EQ(read_git_output(environment, (scratch / "missing").string(), {"status"}), std::nullopt);
  EXPECT_EQ(read_git_output({{"PATH", "/none"}}, repository, {"status"}), std::nullopt);
}

TEST_F(GitCommandTest, RunGitSucceedsWithEmptyText) {
  EXPECT_EQ(run_git(environment, repository, {"status", "--porcelain"}, git_local_timeout_ms),
            std::string());
}

TEST_F(GitCommandTest, RunGitFailuresCarryTheirMessageAndExitCode) {
  std::ofstream(scratch / "repo" / "a.txt") << "changed\n";
  // `diff --cached` compares the index with the last commit, so the change has to be staged for it
  // to exit with 1.
  git({"-C", repository, "add", "a.txt"});

  // Exit 1 with nothing on standard error: the whole command line, -C and path included.
  auto quiet =
      run_git(environment, repository, {"diff", "--cached", "--quiet"}, git_local_timeout_ms);
  ASSERT_FALSE(quiet.has_value());
  EXPECT_EQ(quiet.error().message, "git -C " + repository + " diff --cached --quiet failed");
  EXPECT_TRUE(quiet.error().exited_normally);
  EXPECT_EQ(quiet.error().exit_code, 1);

  auto loud = run_git(environment, repository, {"checkout", "nope"}, git_local_timeout_ms);
  ASSERT_FALSE(loud.has_value());
  EXPECT_EQ(loud.error().message, "error: pathspec 'nope' did not match any file(s) known to git");

  auto missing = run_git({{"PATH", "/none"}}, repository, {"status"}, git_local_timeout_ms);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "git: No such file or directory");
}

TEST_F(GitCommandTest, ShowRefExistsMatchesFullRefNames) {
  EXPECT_TRUE(show_ref_exists(environment, repository, "refs/heads/main"));
  EXPECT_FALSE(show_ref_exists(environment, repository, "refs/heads/other"));
  EXPECT_FALSE(show_ref_exists(environment, repository, "main"));
  EXPECT_FALSE(show_ref_exists(environment, repository, "refs/remotes/origin/main"));
}

}  // namespace
}  // namespace vorlik::services
