#include "services/git/git_state.hpp"

#include <array>
#include <charconv>

#include "core/process_runner.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "core/time.hpp"
#include "services/git/git_command.hpp"
#include "services/git/project_repo.hpp"
#include "services/git/untrusted_git.hpp"

namespace vorlik::services {
namespace {

// Unlike `read_git_output`, tells a failed read from an empty answer.
std::optional<std::string> ask_git(const GitInvocation& git,
                                   const std::vector<std::string>& arguments) {
  auto result = run_process(git.environment, std::nullopt, std::nullopt, "git",
                            git_arguments(git, arguments), git_local_timeout_ms, git_output_cap);
  if (!result) return std::nullopt;
  return std::string(trim(result->stdout_text));
}

std::optional<std::string> read_answer(const GitInvocation& git,
                                       const std::vector<std::string>& arguments) {
  auto answer = ask_git(git, arguments);
  if (!answer || answer->empty()) return std::nullopt;
  return answer;
}

std::int64_t count_or_zero(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// "behind<white space>ahead".
std::pair<std::int64_t, std::int64_t> behind_and_ahead(std::string_view counts) {
  counts = trim(counts);
  const std::size_t gap = counts.find_first_of(" \t");
  if (gap == std::string_view::npos) return {count_or_zero(counts), 0};
  return {count_or_zero(counts.substr(0, gap)), count_or_zero(trim(counts.substr(gap)))};
}

struct LocalReads {
  std::optional<std::string> branch;
  std::optional<std::string> head_sha;
  std::optional<std::string> status;  // absent when status failed
  std::optional<std::string> remote_url;
};

LocalReads read_local(const GitInvocation& git) {
  const std::array<std::vector<std::string>, 4> questions{
      {{"rev-parse", "--abbrev-ref", "HEAD"},
       {"rev-parse", "HEAD"},
       {"status", "--porcelain=v1"},
       {"config", "--get", "remote.origin.url"}}};
  std::array<std::optional<std::string>, 4> answers;
  const auto ask = [&](std::size_t i) {
    answers[i] = i == 2 ? ask_git(git, questions[i]) : read_answer(git, questions[i]);
  };
  if (!run_in_parallel("git-status", questions.size(), ask)) {
    for (std::size_t i = 0; i < questions.size(); ++i) ask(i);
  }
  return {std::move(answers[0]), std::move(answers[1]), std::move(answers[2]),
          std::move(answers[3])};
}

void fetch_origin(const GitInvocation& git, GitState& state) {
  auto fetched = run_process(without_prompts(git.environment), std::nullopt, std::nullopt, "git",
                             git_arguments(git, {"fetch", "--prune", "origin"}),
                             git_remote_timeout_ms, git_output_cap);
  if (fetched) {
    state.remote_fetched_at = now_timestamp();
    return;
  }
  std::string message = shown_failure(fetched.error());
  state.remote_fetch_error = message.empty() ? "Remote fetch failed" : std::move(message);
}

void read_tracking(const GitInvocation& git, GitState& state) {
  const std::string& branch = *state.branch;
  auto upstream =
      read_answer(git, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"});
  state.published =
      ask_git(git, {"show-ref", "--verify", "--quiet", "refs/remotes/origin/" + branch})
          .has_value();
  if (!upstream && state.published) upstream = "origin/" + branch;
  if (!upstream) return;
  state.remote_head_sha = read_answer(git, {"rev-parse", *upstream});
  if (auto counts =
          read_answer(git, {"rev-list", "--left-right", "--count", *upstream + "...HEAD"})) {
    std::tie(state.behind, state.ahead) = behind_and_ahead(*counts);
  }
  state.upstream = std::move(upstream);
  state.has_upstream = true;
}

void read_github(const Environment& environment, const GitHubApi& api, GitSnapshot& snapshot) {
  GitState& state = snapshot.state;
  const GitHubRepo& repo = *snapshot.github_repo;
  snapshot.github_client = github_token(environment, api, repo.host);
  state.github = GitHubStatus{.authenticated = snapshot.github_client->authenticated};
  if (!on_branch(state) || state.branch == state.default_branch || !state.head_sha) return;
  auto found = find_branch_pull_request(*snapshot.github_client, repo.owner, repo.repo,
                                        *state.branch, *state.head_sha);
  if (found) {
    state.pull_request = std::move(*found);
  } else {
    state.github->error = github_error_text(found.error());
  }
}

}  // namespace

bool on_branch(const GitState& state) {
  return state.branch && *state.branch != "HEAD";
}

GitSnapshot git_status_snapshot(const Environment& environment, const GitHubApi& api,
                                const std::string& repository, bool refresh) {
  GitSnapshot snapshot;
  GitState& state = snapshot.state;
  state.path = repository;
  const auto git = untrusted_repo_git(environment, repository, git_local_timeout_ms);
  if (!git || read_answer(*git, {"rev-parse", "--is-inside-work-tree"}) != "true") {
    state.refreshed_at = now_timestamp();
    return snapshot;
  }
  state.is_git = true;
  LocalReads local = read_local(*git);
  state.branch = std::move(local.branch);
  state.head_sha = std::move(local.head_sha);
  state.dirty = !local.status || !local.status->empty();
  if (refresh && local.remote_url) fetch_origin(*git, state);
  state.default_branch = read_default_branch(*git);
  if (on_branch(state)) read_tracking(*git, state);
  if (local.remote_url) {
    snapshot.github_repo = parse_git_remote(local.remote_url);
    const auto& github = snapshot.github_repo;
    state.remote = GitRemote{.url = redact_remote_url(*local.remote_url),
                             .host = github ? std::optional(github->host) : std::nullopt,
                             .owner = github ? std::optional(github->owner) : std::nullopt,
                             .repo = github ? std::optional(github->repo) : std::nullopt,
                             .is_github = github.has_value()};
  }
  if (snapshot.github_repo) read_github(environment, api, snapshot);
  state.can_push = on_branch(state) && state.remote.has_value();
  state.can_pull = state.can_push && state.branch == state.default_branch;
  state.refreshed_at = now_timestamp();
  return snapshot;
}

}  // namespace vorlik::services
