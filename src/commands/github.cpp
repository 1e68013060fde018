/*
 * Connects the pull request commands to the GitHub service. A handler first resolves the project
 * id to its workplace, then passes the arguments on and turns the result into JSON; a failure in
 * either step ends the call through `TRY`.
 */
#include "commands/github.hpp"

#include <array>

#include "commands/git.hpp"
#include "commands/git_contract.hpp"
#include "core/json_shape.hpp"
#include "services/git/github_pulls.hpp"

namespace vorlik::commands {
namespace {

Reply handle_github_pr(GitStatusArgs args, const Call&, const CommandEnv& env) {
  const auto place = TRY(project_workplace(env, args.project_id));
  // An absent or null `refresh` counts as true; the caller has to send false to go without.
  return to_json_value(TRY(services::current_pr_view(place, args.refresh.value_or(true))));
}

Reply handle_create_pr(CreatePullRequestArgs args, const Call&, const CommandEnv& env) {
  const auto place = TRY(project_workplace(env, args.project_id));
  return to_json_value(TRY(services::create_pull_request(
      place, {std::move(args.title), std::move(args.body), std::move(args.base)})));
}

Reply handle_merge_pr(MergePullRequestArgs args, const Call&, const CommandEnv& env) {
  const auto place = TRY(project_workplace(env, args.project_id));
  // `confirm` and the expected head go to the service as sent; nothing here checks them.
  return to_json_value(TRY(services::merge_pull_request(
      place, {args.number, args.confirm, args.method, std::move(args.expected_head_sha)})));
}

constexpr std::array kGitHubCommands{
    command<handle_github_pr>(contract::github_pr),
    command<handle_create_pr>(contract::github_create_pr),
    command<handle_merge_pr>(contract::github_merge_pr),
};

}  // namespace

std::span<const CommandSpec> github_commands() {
  return kGitHubCommands;
}

}  // namespace vorlik::commands
