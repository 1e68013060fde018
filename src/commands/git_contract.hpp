/*
 * Declares the arguments and answers of the git and GitHub commands. Every argument struct carries
 * the project id, the one thing needed to find the repository, and adds what its command needs
 * beyond that. The JsonInput specialisations give the camelCase keys, and each contract entry
 * joins an argument type, an answer type and a command name. Optional members let a command tell a
 * value that was left out from one that was sent.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/declaration.hpp"
#include "services/git/git_branches.hpp"
#include "services/git/git_state.hpp"
#include "services/git/git_suggest.hpp"
#include "services/git/github_pulls.hpp"
#include "services/git/merge_method.hpp"
#include "services/git/pr_view.hpp"

namespace vorlik::commands {

// `refresh`: missing or null means true.
struct GitStatusArgs {
  std::string project_id;
  // Optional and not a plain bool, so that leaving it out can mean true; a bool's own default
  // would be false.
  std::optional<bool> refresh;
};

// Shared by creating and deleting a branch; the command alone decides which of the two happens to
// `name`.
struct BranchArgs {
  std::string project_id;
  std::string name;
};

struct GitCommitArgs {
  std::string project_id;
  std::string message;
  // Passed to commit_changes as it came, so an absent name reaches the service as an empty
  // optional, distinct from an empty text.
  std::optional<std::string> branch_name;
};

// Each text, when present and not blank, replaces what the command would choose itself.
struct CreatePullRequestArgs {
  std::string project_id;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> base;
};

// The initialisers give a struct built in C++ a harmless start: number 0 and confirm false. They
// say nothing about the JSON, where none of the five keys is marked or_default().
struct MergePullRequestArgs {
  std::string project_id;
  std::uint64_t number = 0;
  bool confirm = false;
  services::MergeMethod method = services::MergeMethod::merge;
  std::string expected_head_sha;
};

}  // namespace vorlik::commands

namespace vorlik {

template <>
struct JsonInput<commands::GitStatusArgs> {
  static constexpr std::string_view name = "GitStatusArgs";
  // `refresh` needs no or_default(): an optional member already accepts a missing key.
  static constexpr auto fields = std::tuple{
      input_field("projectId", &commands::GitStatusArgs::project_id),
      input_field("refresh", &commands::GitStatusArgs::refresh),
  };
};

template <>
struct JsonInput<commands::BranchArgs> {
  static constexpr std::string_view name = "BranchArgs";
  static constexpr auto fields = std::tuple{
      input_field("projectId", &commands::BranchArgs::project_id),
      input_field("name", &commands::BranchArgs::name),
  };
};

template <>
struct JsonInput<commands::GitCommitArgs> {
  // The key is "branchName" while the member is branch_name. Callers depend on the quoted text, so
  // renaming a member is free but changing a key breaks them.
  static constexpr std::string_view name = "GitCommitArgs";
  static constexpr auto fields = std::tuple{
      input_field("projectId", &commands::GitCommitArgs::project_id),
      input_field("message", &commands::GitCommitArgs::message),
      input_field("branchName", &commands::GitCommitArgs::branch_name),
  };
};

template <>
struct JsonInput<commands::CreatePullRequestArgs> {
  using A = commands::CreatePullRequestArgs;
  static constexpr std::string_view name = "CreatePullRequestArgs";
  // title, body and base are optional members, which leaves projectId as the one key that has to
  // be sent.
  static constexpr auto fields = std::tuple{
      input_field("projectId", &A::project_id),
      input_field("title", &A::title),
      input_field("body", &A::body),
      input_field("base", &A::base),
  };
};

template <>
struct JsonInput<commands::MergePullRequestArgs> {
  using A = commands::MergePullRequestArgs;
  static constexpr std::string_view name = "MergePullRequestArgs";
  static constexpr auto fields = std::tuple{
      input_field("projectId", &A::project_id),
      input_field("number", &A::number),
      input_field("confirm", &A::confirm),
      input_field("method", &A::method),
      input_field("expectedHeadSha", &A::expected_head_sha),
  };
};

}  // namespace vorlik

namespace vorlik::commands::contract {

// This command and the seven that go through guarded() all answer a GitState, so a caller can show
// the result of a commit, push or pull from the answer, without asking for the status again.
inline constexpr CommandDeclaration<GitStatusArgs, services::GitState> git_status{"git_status"};
inline constexpr CommandDeclaration<ByProjectId, std::vector<services::BranchItem>> git_branches{
    "git_branches"};
inline constexpr CommandDeclaration<BranchArgs, services::GitState> git_create_branch{
    "git_create_branch"};
inline constexpr CommandDeclaration<BranchArgs, services::GitState> git_delete_branch{
    "git_delete_branch"};
inline constexpr CommandDeclaration<ByProjectId, services::GitState> git_checkout_default{
    "git_checkout_default"};
inline constexpr CommandDeclaration<GitCommitArgs, services::GitState> git_commit{"git_commit"};
inline constexpr CommandDeclaration<ByProjectId, services::GitState> git_push{"git_push"};
inline constexpr CommandDeclaration<ByProjectId, services::GitState> git_pull{"git_pull"};
inline constexpr CommandDeclaration<ByProjectId, services::GitState> git_pull_default{
    "git_pull_default"};
// Answers a bare string, where the pull request suggestion has a type of its own.
inline constexpr CommandDeclaration<ByProjectId, std::string> git_suggest_commit{
    "git_suggest_commit"};
inline constexpr CommandDeclaration<ByProjectId, services::PrSuggestion> git_suggest_pr{
    "git_suggest_pr"};
// `refresh` as for git_status.
inline constexpr CommandDeclaration<GitStatusArgs, services::PrView> github_pr{"github_pr"};
inline constexpr CommandDeclaration<CreatePullRequestArgs, services::PrView> github_create_pr{
    "github_create_pr"};
// Answers a MergeResult and not the PrView that the other two pull request commands return.
inline constexpr CommandDeclaration<MergePullRequestArgs, services::MergeResult> github_merge_pr{
    "github_merge_pr"};

// Lists each declaration above once, in the same order. The last three entries have no handler in
// the table of git.cpp, so this list and git_commands() differ in length.
inline constexpr std::array kGitContract{
    declared(git_status),
    declared(git_branches),
    declared(git_create_branch),
    declared(git_delete_branch),
    declared(git_checkout_default),
    declared(git_commit),
    declared(git_push),
    declared(git_pull),
    declared(git_pull_default),
    declared(git_suggest_commit),
    declared(git_suggest_pr),
    declared(github_pr),
    declared(github_create_pr),
    declared(github_merge_pr),
};

}  // namespace vorlik::commands::contract
