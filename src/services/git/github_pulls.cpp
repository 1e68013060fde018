/*
 * Shows, opens and merges pull requests for a Git working folder. Each of the three operations
 * takes a snapshot, which supplies the branch, the GitHub repository and the client's token, and
 * refuses what the snapshot rules out before it changes anything. Showing and opening both end in
 * `load_pr_details`, which takes over the snapshot's state. Opening must push before it posts, and
 * merging must compare the head commit before it sends the merge.
 */
#include "services/git/github_pulls.hpp"

#include <fcntl.h>
#include <fmt/format.h>

#include <array>

#include "core/confined.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "core/utf8.hpp"
#include "services/git/git_command.hpp"
#include "services/git/project_repo.hpp"

namespace vorlik::services {
namespace {

constexpr std::string_view kNotGitHub = "Selected Git remote is not a supported GitHub remote";
// Bounds how much of a template is read into memory: 1,048,576 bytes.
constexpr std::size_t kTemplateCap = 1024 * 1024;

// Compiled once, on first use. Only letters before the first slash count, in either case: "Feat/x"
// loses its prefix, "v2/x" keeps it.
const Regex& branch_prefix() {
  static const Regex regex = Regex::compile("^[a-z]+/", {.case_insensitive = true}).value();
  return regex;
}

const Regex& separators() {
  static const Regex regex = Regex::compile("[-_]+").value();
  return regex;
}

// Turns a folder outside a worktree into a 400 error, so the callers can rely on Git state.
Result<GitSnapshot> github_snapshot(const GitWorkplace& place, bool refresh) {
  GitSnapshot snapshot = take_snapshot(place, refresh);
  if (!snapshot.state.is_git) {
    return std::unexpected(bad_request("Selected folder is not a Git worktree"));
  }
  return snapshot;
}

// `github_repo` must be set, as it is dereferenced unchecked; each caller tests it first.
GitHubClient client_of(const GitWorkplace& place, const GitSnapshot& snapshot) {
  return github_client_for(snapshot.github_client, place.environment, place.api,
                           snapshot.github_repo->host);
}

// Blank text becomes absent, so that a caller's `value_or` puts the default in its place.
std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
  if (!text || trim(*text).empty()) return std::nullopt;
  return std::string(trim(*text));
}

// A failure to open or read gives nothing, and the caller tries the next name. Invalid UTF-8 is
// replaced, so the text can go into a JSON body.
std::optional<std::string> read_template(const ConfinedDir& root, std::string_view relative) {
  auto file = open_file_beneath(root, relative);
  if (!file) return std::nullopt;
  auto text = read_up_to(file->fd.get(), kTemplateCap);
  if (!text) return std::nullopt;
  return decode_utf8_lossy(*text);
}

}  // namespace

// "feat/add-login_page" loses "feat/", becomes "add login page" and then "Add login page". If
// nothing is left, as with "fix/", the branch name itself is returned.
std::string title_from_branch(std::string_view branch) {
  std::string text(branch);
  if (auto match = branch_prefix().find(text); match && *match) {
    text.erase(0, (*match)->span().end);
  }
  text = separators().replace_all(text, " ").value_or(text);
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return std::string(branch);
  // Takes a whole Unicode scalar, so a first letter of several bytes is not cut apart.
  const std::string_view first = prefix_within_scalars(trimmed, 1);
  return to_upper(first) + std::string(trimmed.substr(first.size()));
}

std::optional<std::string> read_pr_template(const std::string& repository) {
  auto root = open_root(repository, LinkPolicy::stay_inside);
  if (!root) return std::nullopt;
  for (const std::string_view candidate :
       {".github/PULL_REQUEST_TEMPLATE.md", ".github/pull_request_template.md",
        "PULL_REQUEST_TEMPLATE.md", "pull_request_template.md"}) {
    auto text = read_template(*root, candidate);
    if (text && !trim(*text).empty()) return text;
  }
  return std::nullopt;
}

Result<PrView> current_pr_view(const GitWorkplace& place, bool refresh) {
  GitSnapshot snapshot = TRY(github_snapshot(place, refresh));
  if (!snapshot.github_repo || !snapshot.state.pull_request) {
    return pr_view_without_pull_request(std::move(snapshot.state));
  }
  const GitHubClient client = client_of(place, snapshot);
  // Copied out first, because the call below moves the state that holds it.
  const std::uint64_t number = snapshot.state.pull_request->number;
  return load_pr_details(std::move(snapshot.state), client, *snapshot.github_repo, number);
}

Result<PrView> create_pull_request(const GitWorkplace& place, const NewPullRequest& request) {
  // Asks for a refresh, since the push and the check for an existing pull request rest on this
  // state.
  GitSnapshot snapshot = TRY(github_snapshot(place, true));
  GitState& state = snapshot.state;
  if (!snapshot.github_repo) return std::unexpected(bad_request(kNotGitHub));
  if (!on_branch(state)) {
    return std::unexpected(bad_request("Cannot open a PR from a detached HEAD"));
  }
  const std::string branch = *state.branch;
  if (state.default_branch == branch) {
    return std::unexpected(bad_request("Create a feature branch before opening a PR"));
  }
  const GitHubClient client = client_of(place, snapshot);
  // Stays valid after `state` is moved away below, because it refers to another member of the
  // snapshot.
  const GitHubRepo& repo = *snapshot.github_repo;
  if (state.pull_request) {
    const std::uint64_t number = state.pull_request->number;
    return load_pr_details(std::move(state), client, repo, number);
  }
  // GitHub can open a pull request only for a branch it has, so the push comes first. The full ref
  // names the target whatever git's push settings are, and without force a diverged remote branch
  // makes this fail. If the POST fails later, the branch stays pushed.
  auto pushed =
      run_git(place.environment, place.repository,
              {"push", "-u", "origin", "HEAD:refs/heads/" + branch}, git_remote_timeout_ms);
  if (!pushed) return std::unexpected(git_failure(pushed.error()));
  // A blank title or base falls back to its default, but a given body is kept even when empty; the
  // template is used only when no body was given.
  const json body = {
      {"title", trimmed_text(request.title).value_or(title_from_branch(branch))},
      {"body", request.body ? *request.body : read_pr_template(place.repository).value_or("")},
      {"head", branch},
      {"base", trimmed_text(request.base).value_or(state.default_branch.value_or("main"))},
      {"draft", false}};
  auto created =
      github_request(client, "POST", github_repo_path(repo.owner, repo.repo) + "/pulls", {}, body);
  if (!created) return fail(500, created.error().message);
  const auto number = json_count(*created, "number");
  if (!number) return fail(500, "GitHub did not return a PR number");
  state.pull_request = read_pull_request(*created);
  return load_pr_details(std::move(state), client, repo, *number);
}

Result<MergeResult> merge_pull_request(const GitWorkplace& place, const MergeRequest& request) {
  if (!request.confirm) return std::unexpected(bad_request("Merge confirmation is required"));
  const GitSnapshot snapshot = TRY(github_snapshot(place, false));
  if (!snapshot.github_repo) return std::unexpected(bad_request(kNotGitHub));
  const GitHubClient client = client_of(place, snapshot);
  const GitHubRepo& repo = *snapshot.github_repo;
  const std::string base = github_repo_path(repo.owner, repo.repo);
  const std::string pull_path = fmt::format("{}/pulls/{}", base, request.number);
  // Each read writes its own slot, so the two need no lock. If the parallel run reports failure,
  // both are read in turn.
  std::array<GitHubResult<json>, 2> reads;
  const auto read = [&](std::size_t i) {
    reads[i] = github_get(client, i == 0 ? pull_path : base, {});
  };
  if (!run_in_parallel("github-merge", reads.size(), read)) {
    for (std::size_t i = 0; i < reads.size(); ++i) read(i);
  }
  for (const auto& answer : reads) {
    if (!answer) return fail(500, answer.error().message);
  }
  const std::string expected(trim(request.expected_head_sha));
  if (expected.empty()) return std::unexpected(bad_request("Expected head SHA is required"));
  // An answer without a head sha compares unequal too, and so ends in the same 409.
  if (json_optional_text(*reads[0], "/head/sha") != expected) {
    return fail(409, "PR head changed; refresh before merging");
  }
  // The enum value indexes the name table, so both must keep the same order.
  const std::string method(kMergeMethodWireNames[static_cast<std::size_t>(request.method)]);
  const auto allowed = allowed_merge_methods(*reads[1]);
  if (std::ranges::find(allowed, request.method) == allowed.end()) {
    return std::unexpected(
        bad_request(fmt::format("{} merge is disabled for this repository", method)));
  }
  // Sending the sha makes GitHub refuse the merge if the head moved after the read above.
  auto merged = github_request(client, "PUT", pull_path + "/merge", {},
                               json{{"merge_method", method}, {"sha", expected}});
  if (!merged) return fail(500, merged.error().message);
  const json& answer = *merged;
  // The type is tested before the value is read, so an absent or non-boolean "merged" counts as
  // not merged instead of throwing.
  const bool done = answer.is_object() && answer.contains("merged") &&
                    answer["merged"].is_boolean() && answer["merged"].get<bool>();
  return MergeResult{.merged = done,
                     .message = json_text(answer, "/message"),
                     .sha = json_optional_text(answer, "/sha")};
}

}  // namespace vorlik::services
