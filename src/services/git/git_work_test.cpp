/*
 * Runs the git operations on real repositories: a work clone and its origin, joined by a second
 * clone where origin has to move ahead. After an operation the tests look at the returned state
 * and often ask git as well, so that a right-looking answer cannot hide a wrong repository.
 * Refusals are compared by their message, which also fixes the order of the checks.
 */
#include "services/git/git_work.hpp"

#include <gtest/gtest.h>

#include "services/git/github_test_support.hpp"

namespace vorlik::services {
namespace {

// Both helpers give git's output untouched, so expected values keep the final newline, as in
// "main\n".
class GitWorkTest : public GitFixture {
 protected:
  std::string status() { return git(work, {"status", "--porcelain"}); }
  std::string branch() { return git(work, {"rev-parse", "--abbrev-ref", "HEAD"}); }
};

TEST_F(GitWorkTest, ANewBranchStartsAtOriginsDefaultBranchNotTheCurrentOne) {
  git(work, {"checkout", "-q", "-b", "feature"});
  // Puts the current branch one commit ahead of main, so that a branch started at HEAD would
  // differ from origin's main.
  commit_file(work, "f.txt", "f\n", "feature work");
  // The spaces around the name show that validation trims it before it is used.
  const auto state = create_branch(place(work), " next ");
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_EQ(state->branch, "next");
  EXPECT_EQ(head(work), head(origin, "main"));
  EXPECT_FALSE(state->has_upstream);
  EXPECT_EQ(create_branch(place(work), "main"),
            std::unexpected(AppError{409, "Branch already exists: main"}));
}

TEST_F(GitWorkTest, CommitsEverythingOntoANewBranchWithTheMessagesLines) {
  // One untracked and one tracked file: staging only known files would miss new.txt in the commit.
  std::ofstream(std::filesystem::path(work) / "new.txt") << "untracked\n";
  std::ofstream(std::filesystem::path(work) / "a.txt") << "changed\n";
  const auto state = commit_changes(place(work), "  Add things\n\nWith a body.  ", "feat/things");
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_EQ(state->branch, "feat/things");
  EXPECT_FALSE(state->dirty);
  // The message's outer spaces are gone and its blank line is kept. One of the two final newlines
  // belongs to the message, the other is added by git log.
  EXPECT_EQ(git(work, {"log", "-1", "--format=%B"}), "Add things\n\nWith a body.\n\n");
  // The commit went to the new branch only; had main moved too, the count would be 0.
  EXPECT_EQ(git(work, {"rev-list", "--count", "main..HEAD"}), "1\n");
  EXPECT_EQ(git(work, {"show", "--name-only", "--format=", "HEAD"}), "a.txt\nnew.txt\n");
}

TEST_F(GitWorkTest, CommitRefusalsComeBeforeAnyChange) {
  EXPECT_EQ(commit_changes(place(work), " \n ", std::nullopt),
            std::unexpected(AppError{400, "Commit message is required"}));
  EXPECT_EQ(commit_changes(place(work), "msg", std::nullopt),
            std::unexpected(AppError{400, "No local changes to commit"}));
  // With another branch present and the tree dirty, the earlier checks pass and only the branch
  // name is left to refuse.
  git(work, {"branch", "other"});
  std::ofstream(std::filesystem::path(work) / "new.txt") << "x";
  EXPECT_EQ(commit_changes(place(work), "msg", "other"),
            std::unexpected(AppError{409, "Branch already exists: other"}));
  // A name with a leading dash would read as an option on git's command line.
  EXPECT_EQ(commit_changes(place(work), "msg", "-x"),
            std::unexpected(AppError{400, "Invalid branch name"}));
  EXPECT_EQ(status(), "?? new.txt\n");  // nothing staged
  EXPECT_EQ(branch(), "main\n");
}

TEST_F(GitWorkTest, PushPublishesANewBranchAndADerivedUpstreamIsSetUp) {
  git(work, {"checkout", "-q", "-b", "feature"});
  commit_file(work, "f.txt", "f\n", "feature work");
  // No upstream exists yet, so this takes the path that names the destination and sets it up.
  auto state = push_branch(place(work));
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_TRUE(state->published);
  EXPECT_TRUE(state->has_upstream);
  EXPECT_EQ(head(origin, "feature"), head(work));

  // Upstream only derived from origin/feature: push.default=simple would refuse a plain push.
  git(work, {"branch", "--unset-upstream"});
  git(work, {"config", "push.default", "simple"});
  commit_file(work, "g.txt", "g\n", "more");
  state = push_branch(place(work));
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_EQ(head(origin, "feature"), head(work));
  // Shows that the second push wrote the upstream back into the configuration, and did not merely
  // move origin's branch.
  EXPECT_EQ(git(work, {"config", "branch.feature.merge"}), "refs/heads/feature\n");
}

TEST_F(GitWorkTest, PullOnDivergedHistoryGivesGitsRefusalAndKeepsHead) {
  const std::string other = (scratch / "other").string();
  git(scratch.path().string(), {"clone", "-q", origin, other});
  commit_file(other, "c.txt", "c\n", "elsewhere");
  git(other, {"push", "-q", "origin", "main"});
  // Now each side has a commit the other lacks, so no fast-forward is possible.
  commit_file(work, "b.txt", "b\n", "local");
  const std::string before = head(work);
  const auto pulled = pull_branch(place(work));
  ASSERT_FALSE(pulled);
  // The preconditions all hold here, so the refusal is git's own and carries 500, not 400.
  EXPECT_EQ(pulled.error().status, 500);
  EXPECT_FALSE(pulled.error().message.empty());
  EXPECT_EQ(head(work), before);
}

TEST_F(GitWorkTest, PullFastForwardsFromTheUpstream) {
  const std::string other = (scratch / "other").string();
  git(scratch.path().string(), {"clone", "-q", origin, other});
  commit_file(other, "c.txt", "c\n", "elsewhere");
  git(other, {"push", "-q", "origin", "main"});
  const auto pulled = pull_branch(place(work));
  ASSERT_TRUE(pulled) << pulled.error().message;
  EXPECT_EQ(head(work), head(other));
  EXPECT_EQ(pulled->behind, 0);
  // Nothing is left to fetch, and pulling an up-to-date default branch still counts as success.
  ASSERT_TRUE(pull_default(place(work)));
}

TEST_F(GitWorkTest, PullChecksDetachedThenOriginThenUpstreamThenDirty) {
  // This file stays for the whole test. Each later step adds a problem that is checked earlier, so
  // a changed message proves the order, from the last check back to the first.
  std::ofstream(std::filesystem::path(work) / "dirt.txt") << "x";
  EXPECT_EQ(pull_branch(place(work)).error().message,
            "Commit or discard local changes before pulling");
  git(work, {"checkout", "-q", "-b", "lonely"});
  EXPECT_EQ(pull_branch(place(work)).error().message,
            "Current branch has no upstream to pull from");
  git(work, {"remote", "remove", "origin"});
  EXPECT_EQ(pull_branch(place(work)).error().message, "Selected Git repo has no origin remote");
  git(work, {"checkout", "-q", "--detach"});
  EXPECT_EQ(pull_branch(place(work)).error().message, "Cannot pull on a detached HEAD");
}

TEST_F(GitWorkTest, PullRefusesAnUpstreamWhoseRemoteReadsAsAnOption) {
  // Written straight into the configuration, to get a remote whose name starts with a dash.
  git(work, {"config", "remote.-ux.url", origin});
  git(work, {"config", "remote.-ux.fetch", "+refs/heads/*:refs/remotes/-ux/*"});
  // The "--" makes fetch take the name as a remote; this creates the tracking ref that the
  // upstream needs to resolve.
  git(work, {"fetch", "-q", "--", "-ux"});
  // For a repeated key the last value wins, so main now follows -ux while its merge setting from
  // the clone stays. The upstream therefore reads "-ux/main".
  std::ofstream(std::filesystem::path(work) / ".git" / "config", std::ios::app)
      << "[branch \"main\"]\n\tremote = -ux\n";
  EXPECT_EQ(pull_branch(place(work)),
            std::unexpected(AppError{400, "Upstream is not a remote branch: -ux/main"}));
}

TEST_F(GitWorkTest, BranchDeletionAndDefaultCheckoutRefuseInOrder) {
  // Main is both the current and the default branch here, and the current-branch check answers
  // first.
  EXPECT_EQ(delete_branch(place(work), "main").error().message,
            "Checkout another branch before deleting this one");
  git(work, {"checkout", "-q", "-b", "feature"});
  EXPECT_EQ(delete_branch(place(work), "main").error().message, "Cannot delete the default branch");
  EXPECT_EQ(delete_branch(place(work), "gone"),
            std::unexpected(AppError{404, "Local branch not found: gone"}));
  EXPECT_EQ(pull_default(place(work)).error().message, "Checkout main before pulling latest");

  // A commit that main lacks, which later makes git refuse to delete the branch.
  commit_file(work, "f.txt", "f\n", "unmerged");
  auto back = checkout_default(place(work));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->branch, "main");
  const auto refused = delete_branch(place(work), "feature");
  EXPECT_EQ(refused.error().status, 500);  // git's refusal: not merged
  // The branch is still there; the two leading spaces are how git lists a branch that is not
  // checked out.
  EXPECT_EQ(git(work, {"branch", "--list", "feature"}), "  feature\n");
}

TEST_F(GitWorkTest, CheckoutDefaultMakesTheLocalBranchFromOrigin) {
  git(work, {"checkout", "-q", "-b", "feature"});
  // Leaves main on origin only, so the checkout has to create the local branch.
  git(work, {"branch", "-D", "main"});
  const auto back = checkout_default(place(work));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->branch, "main");
  EXPECT_EQ(head(work), head(origin, "main"));
}

}  // namespace
}  // namespace vorlik::services
