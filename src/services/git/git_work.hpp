#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/process.hpp"
#include "core/process_runner.hpp"
#include "services/git/git_state.hpp"
#include "services/git/github_client.hpp"

namespace vorlik::services {

// Where the user's git work happens: the login environment, GitHub, and the repository path.
struct GitWorkplace {
  Environment environment;
  GitHubApi api;
  std::string repository;
};

// The changing git work the window asks for. Each checks its preconditions on a snapshot, makes
// at most the git calls it names, never forces anything, and answers a fresh, fetched snapshot.
// The repository guard is the caller's, and runs first.
Result<GitState> create_branch(const GitWorkplace& place, std::string_view name);
Result<GitState> delete_branch(const GitWorkplace& place, std::string_view name);
Result<GitState> checkout_default(const GitWorkplace& place);
Result<GitState> commit_changes(const GitWorkplace& place, std::string_view message,
                                const std::optional<std::string>& branch_name);
Result<GitState> push_branch(const GitWorkplace& place);
Result<GitState> pull_branch(const GitWorkplace& place);
Result<GitState> pull_default(const GitWorkplace& place);

GitSnapshot take_snapshot(const GitWorkplace& place, bool refresh);

// 500 with git's message, credentials hidden.
AppError git_failure(const ProcessFailure& failure);

}  // namespace vorlik::services
