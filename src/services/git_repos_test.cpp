#include "services/git_repos.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/process_runner.hpp"
#include "core/process_test_support.hpp"
#include "core/text.hpp"
#include "services/git/git_command.hpp"
#include "support/git_environment.hpp"
#include "support/hostile_repo.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> relative(const std::vector<fs::path>& found, const fs::path& base) {
  std::vector<std::string> out;
  for (const auto& path : found) out.push_back(path.lexically_relative(base).string());
  std::ranges::sort(out);
  return out;
}

TEST(WalkForRepos, FindsRepositoriesWithinTheDepthAndSkipsWhatIsExcluded) {
  vorlik::testing::ScratchDir root;
  for (const char* git_dir :
       {"a/.git", "a/nested/.git", "b/c/d/e/f/g/.git", "b/c/d/e/f/g/h/.git", "node_modules/x/.git",
        "Library/x/.git", ".hidden/x/.git", "Tool.app/x/.git", "Music/x/.git", "ok.apps/x/.git"}) {
    fs::create_directories(root / git_dir);
  }
  fs::create_directories(root / "worktree");
  std::ofstream(root / "worktree/.git") << "gitdir: /elsewhere\n";
  fs::create_symlink(root / "a", root / "link-to-a");

  std::vector<fs::path> found;
  walk_for_repos(root.path(), 0, 6, found);
  EXPECT_EQ(relative(found, root.path()),
            (std::vector<std::string>{"a", "b/c/d/e/f/g", "ok.apps/x"}));

  found.clear();
  walk_for_repos(root.path(), 0, 1, found);
  EXPECT_EQ(relative(found, root.path()), (std::vector<std::string>{"a"}));
  found.clear();
  walk_for_repos(root / "a", 0, 0, found);
  EXPECT_EQ(found, (std::vector<fs::path>{root / "a"}));
  found.clear();
  walk_for_repos(root / "missing", 0, 6, found);
  EXPECT_TRUE(found.empty());
}

class RepoScanTest : public ::testing::Test {
 protected:
  RepoScanTest() {
    fs::create_directories(bin);
    fs::create_directories(roots);
    real_env = testing::git_environment(scratch.path(), std::getenv("PATH"));
    // Every git the scan starts is logged, then the real one does the work.
    fake_git("echo \"locks=$GIT_OPTIONAL_LOCKS $*\" >> '" + log.string() + "'\nexec " + real_git() +
             " \"$@\"");
    state->settings = std::make_shared<settings::SharedSettings>();
    state->settings->value.repo_roots = {roots, roots / "work"};
    state->settings->value.repo_scan_depth = 6;
    state->login_env = std::make_shared<Environment>(scan_env());
  }

  static std::string real_git() {
    auto found = run_process({{"PATH", std::getenv("PATH")}}, std::nullopt, std::nullopt, "sh",
                             std::vector<std::string>{"-c", "command -v git"}, 5000, 4096);
    return std::string(trim(found.value().stdout_text));
  }
  void fake_git(const std::string& body) {
    std::ofstream(bin / "git") << "#!/bin/sh\n" << body << "\n";
    ::chmod((bin / "git").c_str(), 0755);
  }
  Environment scan_env() {
    Environment env = real_env;
    env["PATH"] = bin.string() + ":/usr/bin:/bin";
    return env;
  }
  void git(const fs::path& repo, std::vector<std::string> arguments) {
    auto ran = run_git(real_env, repo.native(), arguments, 20000);
    ASSERT_TRUE(ran) << ran.error().message;
  }
  fs::path make_repo(const std::string& relative_path, bool commit = true) {
    fs::path repo = roots / relative_path;
    fs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    if (commit) git(repo, {"commit", "-q", "--allow-empty", "-m", "first"});
    return repo;
  }
  std::size_t git_runs(std::string_view subcommand) {
    std::ifstream in(log);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.find(subcommand) != line.npos;
    return count;
  }

  vorlik::testing::ScratchDir scratch;
  fs::path bin = scratch / "bin";
  fs::path roots = scratch / "code";
  fs::path log = scratch / "git.log";
  Environment real_env;
  std::shared_ptr<settings::AppState> state = std::make_shared<settings::AppState>();
};

TEST_F(RepoScanTest, ReportsFactsReadOnlyAndSortsGitHubFirst) {
  fs::path hub = make_repo("work/tool");
  git(hub, {"remote", "add", "origin", "https://dev:ghp_secret@github.com/acme/tool.git"});
  std::ofstream(hub / "untracked.txt") << "x";
  fs::path lab = make_repo("App");
  git(lab, {"remote", "add", "origin", "git@gitlab.com:acme/app.git"});
  git(lab, {"update-ref", "refs/remotes/origin/main", "HEAD"});
  git(lab, {"branch", "-q", "--set-upstream-to=origin/main"});
  make_repo("app", false);
  fs::path detached = make_repo("zed");
  git(detached, {"checkout", "-q", "--detach"});

  auto repos = scan_git_repos(*state, true);
  ASSERT_TRUE(repos) << repos.error();
  std::vector<std::string> names;
  for (const auto& repo : *repos) names.push_back(repo.name);
  EXPECT_EQ(names, (std::vector<std::string>{"tool", "App", "app", "zed"}));

  const settings::RepoInfo& tool = (*repos)[0];
  EXPECT_EQ(tool.path, (roots / "work/tool").string());  // reached from both roots, listed once
  EXPECT_EQ(tool.remote_url, "https://***@github.com/acme/tool.git");
  EXPECT_TRUE(tool.is_github);
  EXPECT_EQ(tool.github_owner, "acme");
  EXPECT_EQ(tool.github_repo, "tool");
  EXPECT_EQ(tool.branch, "main");
  EXPECT_TRUE(tool.dirty);
  EXPECT_TRUE(tool.last_commit_at.has_value());

  const settings::RepoInfo& lab_info = (*repos)[1];
  EXPECT_EQ(lab_info.remote_url, "git@gitlab.com:acme/app.git");
  EXPECT_FALSE(lab_info.is_github);
  EXPECT_EQ(lab_info.branch, "main");  // tracking origin/main
  EXPECT_EQ(lab_info.github_owner, std::nullopt);
  EXPECT_FALSE(lab_info.dirty);

  const settings::RepoInfo& unborn = (*repos)[2];
  EXPECT_EQ(unborn.branch, std::nullopt);
  EXPECT_EQ(unborn.last_commit_at, std::nullopt);
  EXPECT_EQ(unborn.remote_url, std::nullopt);
  EXPECT_EQ((*repos)[3].branch, "HEAD");

  // Every git runs through the invocation that takes no index lock.
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.contains(" -C ")) continue;
    EXPECT_TRUE(line.starts_with("locks=0 -c core.fsmonitor=false ")) << line;
  }
}

TEST_F(RepoScanTest, ARepositorysOwnConfigRunsNothingDuringAScan) {
  const vorlik::testing::HostileRepo hostile(roots / "hostile", scratch / "markers", real_env);
  // The user's own git runs what the repository names.
  ASSERT_TRUE(hostile.plain_git({"status", "--porcelain"}));
  ASSERT_TRUE(hostile.plain_git({"log", "-1"}));
  EXPECT_THAT(hostile.markers(), ::testing::IsSupersetOf({"clean", "fsmonitor", "gpg"}));
  hostile.clear_markers();

  auto repos = scan_git_repos(*state, true);
  ASSERT_TRUE(repos) << repos.error();
  ASSERT_EQ(repos->size(), 1u);
  EXPECT_EQ(repos->front().branch, "main");
  EXPECT_TRUE(repos->front().last_commit_at.has_value());
  EXPECT_EQ(read_git_output(real_env, (roots / "hostile").native(), {"log", "-1", "--format=%s"}),
            "vendor");
  EXPECT_THAT(hostile.markers(), ::testing::IsEmpty());
}

TEST_F(RepoScanTest, AnEmptyGitFolderIsNotReportedWithTheEnclosingRepository) {
  git(scratch.path(), {"init", "-q", "-b", "main"});
  git(scratch.path(), {"remote", "add", "origin", "https://github.com/acme/enclosing.git"});
  git(scratch.path(), {"commit", "-q", "--allow-empty", "-m", "first"});
  fs::create_directories(roots / "hollow/.git");

  auto repos = scan_git_repos(*state, true);
  ASSERT_TRUE(repos) << repos.error();
  ASSERT_EQ(repos->size(), 1u);
  const settings::RepoInfo& hollow = repos->front();
  EXPECT_EQ(hollow.name, "hollow");
  EXPECT_EQ(hollow.remote_url, std::nullopt);
  EXPECT_FALSE(hollow.is_github);
  EXPECT_EQ(hollow.branch, std::nullopt);
  EXPECT_EQ(hollow.last_commit_at, std::nullopt);
  EXPECT_FALSE(hollow.dirty);
}

TEST_F(RepoScanTest, ACachedScanServesUntilItAgesOrARefreshIsAsked) {
  make_repo("one");
  ASSERT_TRUE(scan_git_repos(*state, false));
  ASSERT_TRUE(scan_git_repos(*state, false));
  EXPECT_EQ(git_runs("status"), 1u);

  fs::remove_all(roots / "one");
  EXPECT_EQ(scan_git_repos(*state, false)->size(), 1u);
  state->repo_scan_cache->completed_at -= kRepoScanCacheAge;
  EXPECT_EQ(scan_git_repos(*state, false)->size(), 0u);

  make_repo("two");
  EXPECT_EQ(scan_git_repos(*state, true)->size(), 1u);
  EXPECT_EQ(git_runs("status"), 2u);
}

TEST_F(RepoScanTest, AHangingGitIsCutAtTheBoundAndLeavesNoProcess) {
  make_repo("slow", false);  // no commit yet: git is asked for the last one too
  fs::path pids = scratch / "pids";
  fake_git("case \"$*\" in --version) exit 0;; *--show-scope*) exit 1;; esac\necho $$ >> '" +
           pids.string() + "'\nexec sleep 60");
  auto info = repo_git_facts(roots / "slow", scan_env(), true, std::chrono::milliseconds(300));
  EXPECT_EQ(info.branch, std::nullopt);
  EXPECT_EQ(info.remote_url, std::nullopt);
  EXPECT_EQ(info.last_commit_at, std::nullopt);
  EXPECT_FALSE(info.dirty);

  std::ifstream in(pids);
  std::size_t started = 0;
  for (pid_t pid; in >> pid; ++started) EXPECT_TRUE(vorlik::testing::is_dead(pid)) << pid;
  EXPECT_EQ(started, 2u);  // the last commit, and the status with its branch
}

TEST_F(RepoScanTest, WithoutDeveloperToolsRepositoriesAreListedWithoutFacts) {
  fs::path repo = make_repo("plain");
  EXPECT_EQ(repo_git_facts(repo, scan_env(), false),
            (settings::RepoInfo{.path = repo.string(), .name = "plain"}));
  EXPECT_EQ(git_runs(" -C "), 0u);
}

}  // namespace
}  // namespace vorlik::services
