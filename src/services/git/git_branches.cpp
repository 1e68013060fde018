#include "services/git/git_branches.hpp"

#include <algorithm>
#include <map>

#include "core/threads.hpp"
#include "services/git/git_command.hpp"
#include "services/git/project_repo.hpp"

namespace vorlik::services {
namespace {

int rank(const PullRequest& pull) {
  if (pull.state == "open") return 3;
  return pull.merged ? 2 : 1;
}

std::vector<std::string> lines_of(const std::optional<std::string>& text) {
  std::vector<std::string> lines;
  if (!text) return lines;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return lines;
}

}  // namespace

std::vector<BranchItem> list_git_branches(const GitWorkplace& place) {
  // The sidebar polls this list while it shows: one `git config` answers both the safe
  // invocation and the origin's URL for every read below, and the local listing answers the
  // default branch's "is there a local main" rules, so a poll starts four gits rather than nine.
  const auto found = untrusted_repo_git_and_origin(place.environment, place.repository,
                                                   git_local_timeout_ms, RepoLookup::discovered);
  if (!found) return {};
  const auto read = [&](std::vector<std::string> arguments) {
    return read_git_output(found->git, arguments, git_local_timeout_ms, git_output_cap);
  };
  if (read({"rev-parse", "--is-inside-work-tree"}) != "true") return {};
  std::optional<std::string> listed;
  std::optional<std::string> origin_head;
  const auto ask = [&](std::size_t i) {
    if (i == 0) {
      // The current branch is marked in the same listing ("name *"; a branch name holds no
      // space), so the list costs no git start for it.
      listed = read({"for-each-ref", "refs/heads", "--format=%(refname:short) %(HEAD)"});
    } else {
      origin_head = read({"symbolic-ref", "--short", "refs/remotes/origin/HEAD"});
    }
  };
  if (!run_in_parallel("git-branches", 2, ask)) {
    for (std::size_t i = 0; i < 2; ++i) ask(i);
  }
  std::optional<std::string> current;
  std::vector<std::string> local;
  for (const std::string& line : lines_of(listed)) {
    local.push_back(line.substr(0, line.find(' ')));
    if (line.ends_with(" *")) current = local.back();
  }
  const std::string default_branch = choose_default_branch(
      origin_head,
      [&](const std::string& name) { return std::ranges::find(local, name) != local.end(); },
      [&] {
        return read({"config", "--get", "init.defaultBranch"});
      });

  std::vector<std::string> heads;
  std::map<std::string, PullRequest> chosen;
  if (const auto github = parse_git_remote(found->origin_url)) {
    const GitHubClient client = github_token(place.environment, place.api, github->host);
    auto page = github_get(
        client, github_repo_path(github->owner, github->repo) + "/pulls",
        {{"state", "all"}, {"sort", "updated"}, {"direction", "desc"}, {"per_page", "100"}});
    for (const json& item : page ? page_items(*page) : std::vector<json>{}) {
      PullRequest pull = read_pull_request(item);
      auto [at, fresh] = chosen.try_emplace(pull.head_ref_name, pull);
      if (fresh) {
        heads.push_back(pull.head_ref_name);
      } else if (rank(pull) > rank(at->second)) {
        at->second = std::move(pull);
      }
    }
  }

  std::vector<BranchItem> items;
  const auto add = [&](const std::string& name, bool exists) {
    auto pull = chosen.find(name);
    items.push_back(BranchItem{
        .name = name,
        .is_current = current == name,
        .is_default = default_branch == name,
        .exists = exists,
        .pull_request = pull == chosen.end() ? std::nullopt : std::optional(pull->second)});
  };
  for (const auto& name : local) add(name, true);
  for (const auto& name : heads) {
    if (std::ranges::find(local, name) == local.end()) add(name, false);
  }
  return items;
}

}  // namespace vorlik::services
