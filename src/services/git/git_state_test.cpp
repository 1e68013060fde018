#include "services/git/git_state.hpp"

#include <gtest/gtest.h>

#include "services/git/github_test_support.hpp"

namespace vorlik::services {
namespace {

class GitStateTest : public GitFixture {
 protected:
  GitState snapshot(const std::string& repository, bool refresh = false) {
    return git_status_snapshot(environment, github_api(), repository, refresh).state;
  }
};

TEST_F(GitStateTest, APlainFolderIsNoRepository) {
  std::filesystem::create_directories(scratch / "plain");
  const GitState state = snapshot((scratch / "plain").string());
  EXPECT_FALSE(state.is_git);
  EXPECT_EQ(state.branch, std::nullopt);
  EXPECT_EQ(state.remote, std::nullopt);
  EXPECT_EQ(state.github, std::nullopt);
  EXPECT_FALSE(state.refreshed_at.empty());
}

TEST_F(GitStateTest, ARepositoryWithoutCommitsHasNoBranchAndCannotPush) {
  const std::string fresh = (scratch / "fresh").string();
  git(scratch.path().string(), {"init", "-q", "-b", "main", fresh});
  std::ofstream(scratch / "fresh" / "new.txt") << "x";
  const GitState state = snapshot(fresh);
  EXPECT_TRUE(state.is_git);
  EXPECT_EQ(state.branch, std::nullopt);
  EXPECT_EQ(state.head_sha, std::nullopt);
  EXPECT_TRUE(state.dirty);
  EXPECT_FALSE(state.can_push);
  EXPECT_FALSE(state.has_upstream);
}

TEST_F(GitStateTest, ADetachedHeadCannotPushOrPull) {
  git(work, {"checkout", "-q", "--detach"});
  const GitState state = snapshot(work);
  EXPECT_EQ(state.branch, "HEAD");
  EXPECT_EQ(state.upstream, std::nullopt);
  EXPECT_FALSE(state.published);
  EXPECT_FALSE(state.can_push);
  EXPECT_FALSE(state.can_pull);
}

TEST_F(GitStateTest, CountsLocalCommitsAheadAndFetchedOnesBehind) {
  commit_file(work, "b.txt", "b\n", "local");
  GitState state = snapshot(work);
  EXPECT_EQ(state.branch, "main");
  EXPECT_EQ(state.default_branch, "main");
  EXPECT_EQ(state.upstream, "origin/main");
  EXPECT_EQ(state.ahead, 1);
  EXPECT_EQ(state.behind, 0);
  EXPECT_TRUE(state.can_pull);

  const std::string other = (scratch / "other").string();
  git(scratch.path().string(), {"clone", "-q", origin, other});
  commit_file(other, "c.txt", "c\n", "elsewhere");
  git(other, {"push", "-q", "origin", "main"});
  EXPECT_EQ(snapshot(work).behind, 0);  // not fetched yet

  state = snapshot(work, true);
  EXPECT_EQ(state.behind, 1);
  EXPECT_EQ(state.remote_head_sha, head(other));
  EXPECT_TRUE(state.remote_fetched_at.has_value());
  EXPECT_EQ(state.remote_fetch_error, std::nullopt);
}

TEST_F(GitStateTest, ABranchWithoutUpstreamComparesWithOriginsBranchOfItsName) {
  git(work, {"checkout", "-q", "-b", "feature"});
  git(work, {"push", "-q", "origin", "feature"});
  commit_file(work, "f.txt", "f\n", "feature work");
  const GitState state = snapshot(work);
  EXPECT_EQ(state.upstream, "origin/feature");
  EXPECT_TRUE(state.has_upstream);
  EXPECT_TRUE(state.published);
  EXPECT_EQ(state.ahead, 1);
  EXPECT_FALSE(state.can_pull);
}

TEST_F(GitStateTest, AnUnreachableOriginIsReportedWithoutItsCredentials) {
  const int port = testing::refused_loopback_port();
  git(work, {"remote", "set-url", "origin",
             "http://me:ghp_secret@127.0.0.1:" + std::to_string(port) + "/acme/tool.git"});
  const GitState state = snapshot(work, true);
  ASSERT_TRUE(state.remote_fetch_error.has_value());
  EXPECT_EQ(state.remote_fetch_error->find("ghp_secret"), std::string::npos)
      << *state.remote_fetch_error;
  EXPECT_EQ(state.remote_fetched_at, std::nullopt);
  ASSERT_TRUE(state.remote.has_value());
  EXPECT_EQ(state.remote->url, "http://***@127.0.0.1:" + std::to_string(port) + "/acme/tool.git");
  EXPECT_FALSE(state.remote->is_github);
  EXPECT_EQ(state.github, std::nullopt);
}

TEST_F(GitStateTest, AStatusThatFailsCountsAsDirty) {
  std::ofstream(std::filesystem::path(work) / ".git" / "index", std::ios::trunc) << "broken";
  EXPECT_TRUE(snapshot(work).dirty);
}

TEST_F(GitStateTest, WritesItsKeysInOrder) {
  const ordered_json written = to_json_value(snapshot(work));
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"path",
                                            "isGit",
                                            "branch",
                                            "defaultBranch",
                                            "headSha",
                                            "remoteHeadSha",
                                            "dirty",
                                            "ahead",
                                            "behind",
                                            "upstream",
                                            "hasUpstream",
                                            "published",
                                            "canPush",
                                            "canPull",
                                            "refreshedAt",
                                            "remoteFetchedAt",
                                            "remoteFetchError",
                                            "remote",
                                            "pullRequest",
                                            "github"}));
  EXPECT_EQ(written["remote"].dump(),
            R"({"name":"origin","url":")" + origin +
                R"(","host":null,"owner":null,"repo":null,"isGitHub":false})");
}

}  // namespace
}  // namespace vorlik::services
