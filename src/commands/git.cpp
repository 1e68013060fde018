/*
 * Runs the git commands on the repository of a project. Each handler starts with
 * project_workplace, which turns the project id into a repository path plus the environment and
 * GitHub client the services need. Commands that change the repository go through guarded(), which
 * also requires the repository to be idle; status, branch listing and suggestions skip that check.
 * Services do the git work, and their results become the JSON answer.
 */
#include "commands/git.hpp"

#include <array>

#include "commands/git_contract.hpp"
#include "commands/git_guard.hpp"
#include "core/json_shape.hpp"
#include "services/git/git_branches.hpp"
#include "services/git/git_suggest.hpp"
#include "services/git/git_work.hpp"
#include "services/git/project_repo.hpp"

namespace vorlik::commands {
namespace {

using services::GitWorkplace;

// Repository path, then the guard, then the work: the order every changing command keeps.
template <typename Work>
Reply guarded(const CommandEnv& env, const std::string& project_id, Work&& work) {
  // An unknown project fails here, before the guard has a repository to ask about.
  const GitWorkplace place = TRY(project_workplace(env, project_id));
  // A refusal returns before `work` is called, so a command turned away by the guard has changed
  // nothing.
  TRY(ensure_repo_idle(env.live_runs, place.repository));
  return to_json_value(TRY(work(place)));
}

Reply handle_git_status(GitStatusArgs args, const Call&, const CommandEnv& env) {
  const GitWorkplace place = TRY(project_workplace(env, args.project_id));
  // A missing or null refresh counts as true; only an explicit false turns it off. The answer
  // carries just the state part of the snapshot.
  return to_json_value(services::take_snapshot(place, args.refresh.value_or(true)).state);
}

Reply handle_git_branches(ByProjectId args, const Call&, const CommandEnv& env) {
  // TRY covers only the workplace lookup; the listing itself returns a plain value with no failure
  // to pass on.
  return to_json_value(services::list_git_branches(TRY(project_workplace(env, args.project_id))));
}

Reply handle_create_branch(BranchArgs args, const Call&, const CommandEnv& env) {
  // Capturing by reference is fine because guarded() calls the work before it returns, while
  // `args` is still alive.
  return guarded(env, args.project_id, [&](const GitWorkplace& place) {
    return services::create_branch(place, args.name);
  });
}

Reply handle_delete_branch(BranchArgs args, const Call&, const CommandEnv& env) {
  return guarded(env, args.project_id, [&](const GitWorkplace& place) {
    return services::delete_branch(place, args.name);
  });
}

Reply handle_checkout_default(ByProjectId args, const Call&, const CommandEnv& env) {
  // The service function needs nothing but the workplace, so it is passed directly without a
  // lambda. Push and the two pulls do the same.
  return guarded(env, args.project_id, services::checkout_default);
}

Reply handle_commit(GitCommitArgs args, const Call&, const CommandEnv& env) {
  return guarded(env, args.project_id, [&](const GitWorkplace& place) {
    return services::commit_changes(place, args.message, args.branch_name);
  });
}

Reply handle_push(ByProjectId args, const Call&, const CommandEnv& env) {
  return guarded(env, args.project_id, services::push_branch);
}

Reply handle_pull(ByProjectId args, const Call&, const CommandEnv& env) {
  return guarded(env, args.project_id, services::pull_branch);
}

Reply handle_pull_default(ByProjectId args, const Call&, const CommandEnv& env) {
  return guarded(env, args.project_id, services::pull_default);
}

Reply handle_suggest_commit(ByProjectId args, const Call&, const CommandEnv& env) {
  const GitWorkplace place = TRY(project_workplace(env, args.project_id));
  // The suggestion is plain text and becomes a JSON string, unlike the structured one for a pull
  // request.
  return Json(TRY(services::suggest_commit(place, services::on_device_model())));
}

Reply handle_suggest_pr(ByProjectId args, const Call&, const CommandEnv& env) {
  const GitWorkplace place = TRY(project_workplace(env, args.project_id));
  return to_json_value(TRY(services::suggest_pr(place, services::on_device_model())));
}

constexpr std::array kGitCommands{
    command<handle_git_status>(contract::git_status),
    command<handle_git_branches>(contract::git_branches),
    command<handle_create_branch>(contract::git_create_branch),
    command<handle_delete_branch>(contract::git_delete_branch),
    command<handle_checkout_default>(contract::git_checkout_default),
    command<handle_commit>(contract::git_commit),
    command<handle_push>(contract::git_push),
    command<handle_pull>(contract::git_pull),
    command<handle_pull_default>(contract::git_pull_default),
    command<handle_suggest_commit>(contract::git_suggest_commit),
    command<handle_suggest_pr>(contract::git_suggest_pr),
};

}  // namespace

Result<GitWorkplace> project_workplace(const CommandEnv& env, const std::string& project_id) {
  const settings::AppState& state = *env.state;
  // The path is resolved first, so a failed lookup returns before the login environment or an HTTP
  // client is asked for.
  std::string repository = TRY(services::project_repo_path(*state.db, project_id));
  // A client set in the state takes precedence over the shared one. HTTP_CLIENT() is still
  // evaluated each time, since value_or() takes its fallback as an ordinary argument.
  return GitWorkplace{settings::login_environment(state),
                      services::GitHubApi{state.http_client.value_or(HTTP_CLIENT())},
                      std::move(repository)};
}

std::span<const CommandSpec> git_commands() {
  // The span points into a constant with static storage, so callers may keep it for as long as the
  // program runs.
  return kGitCommands;
}

}  // namespace vorlik::commands
