/*
 * Builds a throwaway git and GitHub setup for each test. The constructor's order matters: the
 * folders and `environment` come first because every git step runs through them, then origin,
 * clone, first commit and push. Tests change the outcome by rewriting the `gh` script or by asking
 * for the API, whose server starts only on demand.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/process_runner.hpp"
#include "services/git/git_command.hpp"
#include "services/git/git_work.hpp"
#include "support/git_environment.hpp"
#include "support/loopback_http_server.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services {

// A working clone of a bare origin in a scratch folder, both on "main" with one commit, a `gh`
// played by the fake CLI (signed out until `sign_in_gh`), and a GitHub API on loopback TLS.
class GitFixture : public ::testing::Test {
 protected:
  GitFixture() {
    std::filesystem::create_directories(scratch / "bin");
    std::filesystem::create_directories(scratch / "home");
    // The link's folder goes first on PATH, so this `gh` is found ahead of an installed one.
    std::filesystem::create_symlink(VORLIK_FAKE_CLI, scratch / "bin" / "gh");
    environment = testing::git_environment(scratch / "home",
                                           (scratch / "bin").string() + ":" + std::getenv("PATH"));
    environment["FAKE_CLI_SCRIPT"] = (scratch / "gh-script").string();
    environment["FAKE_CLI_RECORD"] = (scratch / "bin").string();
    script_gh("exit 1\n");
    origin = (scratch / "origin.git").string();
    work = (scratch / "work").string();
    git(scratch.path().string(), {"init", "-q", "--bare", "-b", "main", origin});
    git(scratch.path().string(), {"clone", "-q", origin, work});
    // Cloning an empty origin gives no branch to check out, so HEAD is pointed at main before the
    // first commit; the push below needs that name.
    git(work, {"symbolic-ref", "HEAD", "refs/heads/main"});
    commit_file(work, "a.txt", "a\n", "first");
    git(work, {"push", "-q", "-u", "origin", "main"});
    // Sets `origin/HEAD`, since the empty origin had no branch for it to name when it was cloned.
    git(work, {"remote", "set-head", "origin", "main"});
  }

  // Opening the file truncates it, so each call replaces the former script. The temporary stream
  // closes at the end of the statement, which puts the text on disk before any later `gh` runs.
  void script_gh(const std::string& script) { std::ofstream(scratch / "gh-script") << script; }

  // Set-up steps run git directly, so a fault in the code under test cannot hide behind them.
  std::string git(const std::string& repository, std::vector<std::string> arguments) {
    // `-C` must stand ahead of the subcommand, so it is put in front of the caller's arguments.
    arguments.insert(arguments.begin(), {"-C", repository});
    auto ran =
        run_process(environment, std::nullopt, std::nullopt, "git", arguments, 20000, 1 << 20);
    EXPECT_TRUE(ran.has_value()) << ran.error().message;
    return ran ? std::string(ran->stdout_text) : std::string();
  }

  void commit_file(const std::string& repository, const std::string& name, const std::string& text,
                   const std::string& message) {
    std::ofstream(std::filesystem::path(repository) / name) << text;
    git(repository, {"add", name});
    git(repository, {"commit", "-q", "-m", message});
  }

  std::string head(const std::string& repository, const std::string& ref = "HEAD") {
    std::string sha = git(repository, {"rev-parse", ref});
    // Drops the newline that `rev-parse` prints; the check is needed because `pop_back` on an
    // empty string is undefined.
    if (!sha.empty()) sha.pop_back();
    return sha;
  }

  GitHubApi github_api() {
    // `place` comes through here on every call, so the flag keeps the server from being started
    // twice.
    if (!github_started) {
      github.start();
      github_started = true;
    }
    return GitHubApi{make_http_client({.ca_file = tls.certificate.string()}).value(),
                     github.url("")};
  }

  GitWorkplace place(const std::string& repository) {
    return GitWorkplace{environment, github_api(), repository};
  }

  // Declaration order is construction order: the certificate is written into `scratch`, and the
  // server is built from `tls`. Moving one of these would use a member before it exists.
  testing::ScratchDir scratch;
  testing::TlsFiles tls = testing::make_loopback_certificate(scratch.path());
  testing::LoopbackHttpServer github{tls};
  bool github_started = false;
  Environment environment;
  std::string origin;
  std::string work;
};

}  // namespace vorlik::services
