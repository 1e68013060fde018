#include "commands/repos.hpp"

#include <array>

#include "commands/args.hpp"
#include "commands/reply.hpp"
#include "core/json.hpp"
#include "services/git_repos.hpp"

namespace vorlik::commands {
namespace {

void glue_scan_repos(Call& call, const CommandEnv& env) {
  auto refresh = read_bool(call, "refresh");
  if (!refresh) return call.responder.reject(refresh.error());
  reply(call, services::scan_git_repos(*env.state, *refresh), [](const auto& repos) {
    Json array = Json::array();
    for (const auto& repo : repos) array.push_back(repo_info_to_json(repo));
    return array;
  });
}

constexpr std::array kRepoCommands{
    CommandSpec{"scan_repos", Answered::task, glue_scan_repos},
};

}  // namespace

Json repo_info_to_json(const settings::RepoInfo& repo) {
  return Json{{"path", repo.path},
              {"name", repo.name},
              {"remoteUrl", json_or_null(repo.remote_url)},
              {"isGitHub", repo.is_github},
              {"githubOwner", json_or_null(repo.github_owner)},
              {"githubRepo", json_or_null(repo.github_repo)},
              {"branch", json_or_null(repo.branch)},
              {"dirty", repo.dirty},
              {"lastCommitAt", json_or_null(repo.last_commit_at)}};
}

std::span<const CommandSpec> repo_commands() {
  return kRepoCommands;
}

}  // namespace vorlik::commands
