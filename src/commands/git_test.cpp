/*
 * Drives the git commands through the dispatcher against a real repository in a scratch folder.
 * The fixture builds that repository with git itself, stores it as a project and gives the
 * commands the same environment. Tests then change the shared state, by adding a live run or
 * swapping the login environment, and dispatch again. Results are read from the answer or, for
 * refs, from git directly.
 */
#include "commands/git.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/run/run_admission.hpp"
#include "commands/dispatcher.hpp"
#include "commands/test_support.hpp"
#include "core/process_runner.hpp"
#include "db/open.hpp"
#include "db/repos/projects.hpp"
#include "support/git_environment.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::commands {
namespace {

namespace fs = std::filesystem;

// A repository with one commit, stored in its project through a link to it.
struct GitCommands : ::testing::Test {
  GitCommands() {
    fs::create_directories(repo);
    fs::create_directory_symlink(repo, scratch / "link");
    environment = vorlik::testing::git_environment(scratch.path(), std::getenv("PATH"));
    git({"init", "-q", "-b", "main"});
    // An empty commit gives `main` something to point at, which the branch made next needs, and
    // leaves the work tree without changes.
    git({"commit", "-q", "--allow-empty", "-m", "first"});
    git({"branch", "feature"});
    auto state = std::make_shared<settings::AppState>();
    state->db = db::open_memory_database().value();
    state->login_env = std::make_shared<const Environment>(environment);
    project = db::insert_project_row(*state->db, "r", (scratch / "link").string() + "/", "repo",
                                     "code", {})
                  .value()
                  .id;
    env = CommandEnv{state, nullptr, {}};
  }

  std::string git(std::vector<std::string> arguments) {
    // Puts the folder in front, so `show-ref` runs as `git -C <repo> show-ref` whatever the test's
    // own working directory is.
    arguments.insert(arguments.begin(), {"-C", repo.string()});
    auto ran =
        run_process(environment, std::nullopt, std::nullopt, "git", arguments, 20000, 1 << 20);
    EXPECT_TRUE(ran) << ran.error().message;
    return ran ? ran->stdout_text : "";
  }

  // Fills in the fixture's project unless the test names another, and returns the value of an
  // answer or a refusal alike.
  Json run(const char* name, Json args) {
    if (!args.contains("projectId")) args["projectId"] = project;
    testing::PendingCall pending(name, std::move(args));
    EXPECT_TRUE(dispatch_command(pending.call, env));
    return pending.wait().value;
  }

  vorlik::testing::ScratchDir scratch;
  fs::path repo = scratch / "repo";
  Environment environment;
  std::string project;
  CommandEnv env;
};

TEST_F(GitCommands, ALiveRunInTheRepositoryHoldsEveryChangingCommand) {
  // The run's key comes from the direct path, the project's folder from the link with a slash
  // behind it, so the refusals below also depend on both giving one key.
  auto run_in_repo = std::make_shared<agent::LiveRun>(agent::LiveRunInfo{
      .run_id = "r1", .thread_id = "t1", .repo_key = agent::repository_key(repo.string())});
  agent::insert_live_run(env.live_runs, run_in_repo);
  const std::string refs_before = git({"show-ref"});
  const Json refused = {{"status", 409},
                        {"message",
                         "Stop the active agent before changing Git state for this "
                         "repository"}};
  // `-bad` is no valid branch name, yet 409 is expected for it too: the guard has to answer before
  // the name is looked at.
  for (const auto& [name, args] : std::vector<std::pair<const char*, Json>>{
           {"git_create_branch", {{"name", "-bad"}}},
           {"git_delete_branch", {{"name", "feature"}}},
           {"git_checkout_default", Json::object()},
           {"git_commit", {{"message", "m"}, {"branchName", nullptr}}},
           {"git_push", Json::object()},
           {"git_pull", Json::object()},
           {"git_pull_default", Json::object()}}) {
    EXPECT_EQ(run(name, args), refused) << name;
  }
  EXPECT_EQ(git({"show-ref"}), refs_before);
  // Reading the status is not held back by the run, which is still unfinished here.
  EXPECT_EQ(run("git_status", {{"refresh", false}})["branch"], "main");

  run_in_repo->finished.set();
  // The same commit now gets past the guard and fails for a reason of its own: the work tree has
  // no changes.
  EXPECT_EQ(run("git_commit", {{"message", "m"}, {"branchName", nullptr}}),
            (Json{{"status", 400}, {"message", "No local changes to commit"}}));
}

TEST_F(GitCommands, AnInvalidBranchNameStartsNoGit) {
  // Any git started from here on would be this stand-in, which leaves a record.
  fs::create_directories(scratch / "bin");
  fs::create_symlink(VORLIK_FAKE_CLI, scratch / "bin" / "git");
  Environment recorded = environment;
  // PATH holds this one folder, so a lookup of `git` cannot reach the real program.
  recorded["PATH"] = (scratch / "bin").string();
  recorded["FAKE_CLI_RECORD"] = (scratch / "bin").string();
  env.state->login_env = std::make_shared<const Environment>(recorded);
  for (const char* name : {"-x", "x/", "a..b", "x@{1}", "x.lock", "a b", "a~1", "a:b"}) {
    EXPECT_EQ(run("git_create_branch", {{"name", name}})["message"], "Invalid branch name") << name;
    EXPECT_EQ(run("git_delete_branch", {{"name", name}})["message"], "Invalid branch name") << name;
  }
  // A name of blanks is told apart from a malformed one by its own message.
  EXPECT_EQ(run("git_create_branch", {{"name", "  "}})["message"], "Branch name is required");
  EXPECT_FALSE(fs::exists(scratch / "bin" / "starts.jsonl"));
}

TEST_F(GitCommands, StatusAndBranchesAnswerTheirRecords) {
  // An explicit null is accepted for `refresh`, just like a boolean.
  const Json status = run("git_status", {{"refresh", nullptr}});
  EXPECT_EQ(status["isGit"], true);
  EXPECT_EQ(status["remote"], nullptr);
  EXPECT_EQ(status["remoteFetchedAt"], nullptr);
  const Json branches = run("git_branches", Json::object());
  ASSERT_EQ(branches.size(), 2u);
  // `feature` takes index 0, so `main` comes second. Comparing the dumped text also fixes the
  // order of the keys.
  EXPECT_EQ(
      branches[1].dump(),
      R"({"name":"main","isCurrent":true,"isDefault":true,"exists":true,"pullRequest":null})");
  EXPECT_EQ(run("git_status", Json{{"projectId", "proj_none"}})["status"], 404);
}

}  // namespace
}  // namespace vorlik::commands
