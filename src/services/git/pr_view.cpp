/*
 * Turns GitHub's JSON for one pull request into a `PrView`. `load_pr_details` fetches the pull
 * request first, because its head commit goes into two of the six requests that follow, which may
 * run in parallel and each fill a slot of their own. Once all are done, one failed request fails
 * the whole load; otherwise the `read_` functions convert the items, the lists are sorted and
 * `merge_readiness` judges whether merging is possible.
 */
#include "services/git/pr_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/threads.hpp"

namespace vorlik::services {
namespace {

// A missing key, a null or a value of another type counts as false, so odd replies never throw
// here.
bool is_true(const json& value, const char* key) {
  if (!value.is_object()) return false;
  auto found = value.find(key);
  return found != value.end() && found->is_boolean() && found->get<bool>();
}

std::string id_text(const json& item) {
  return std::to_string(json_count(item, "id").value_or(0));
}

PrCheck read_check_run(const json& item) {
  std::string status = json_text(item, "/status");
  auto conclusion = json_optional_text(item, "/conclusion");
  auto url = json_optional_text(item, "/details_url");
  if (!url) url = json_optional_text(item, "/html_url");
  // The prefix keeps a check run and a commit status with the same number apart in the merged
  // list.
  return PrCheck{.id = "check-" + id_text(item),
                 .type = "check",
                 .name = json_text(item, "/name"),
                 .status = status,
                 .conclusion = conclusion,
                 .details = conclusion ? conclusion : std::optional(status),
                 .url = std::move(url),
                 .started_at = json_optional_text(item, "/started_at"),
                 .completed_at = json_optional_text(item, "/completed_at")};
}

PrCheck read_commit_status(const json& item) {
  std::string state = json_text(item, "/state");
  // A commit status has a single state, which fills both `status` and `conclusion`.
  return PrCheck{.id = "status-" + id_text(item),
                 .type = "status",
                 .name = json_text(item, "/context"),
                 .status = state,
                 .conclusion = state,
                 .details = json_optional_text(item, "/description"),
                 .url = json_optional_text(item, "/target_url"),
                 .started_at = json_optional_text(item, "/created_at"),
                 .completed_at = json_optional_text(item, "/updated_at")};
}

PrReview read_review(const json& item) {
  return PrReview{.id = json_count(item, "id").value_or(0),
                  .author = json_optional_text(item, "/user/login"),
                  .state = json_text(item, "/state"),
                  .submitted_at = json_optional_text(item, "/submitted_at"),
                  .body = json_optional_text(item, "/body"),
                  .url = json_optional_text(item, "/html_url")};
}

PrComment read_comment(const json& item, bool on_a_line) {
  PrComment comment{.id = json_count(item, "id").value_or(0),
                    .type = on_a_line ? "review" : "issue",
                    .author = json_optional_text(item, "/user/login"),
                    .body = json_text(item, "/body"),
                    .url = json_optional_text(item, "/html_url"),
                    .created_at = json_text(item, "/created_at")};
  if (on_a_line) {
    comment.path = json_optional_text(item, "/path");
    comment.line = json_count(item, "line");
    // GitHub gives a null `line` once the diff has moved on from the comment; the original line
    // still places it.
    if (!comment.line) comment.line = json_count(item, "original_line");
  }
  return comment;
}

// A commit id goes into the request's path: only hexadecimal digits are taken for one.
bool is_commit_id(std::string_view text) {
  // `all_of` is true for empty text, so emptiness has to be refused separately.
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// The view points into the check's own strings, so it must not outlive the check. A check with no
// time gives "", which sorts last when the newest come first.
std::string_view time_key(const PrCheck& check) {
  if (check.completed_at) return *check.completed_at;
  if (check.started_at) return *check.started_at;
  return "";
}

}  // namespace

// The order of the result matters: `merge_readiness` falls back on its first entry.
std::vector<MergeMethod> allowed_merge_methods(const json& repository) {
  std::vector<MergeMethod> methods;
  if (is_true(repository, "allow_merge_commit")) methods.push_back(MergeMethod::merge);
  if (is_true(repository, "allow_squash_merge")) methods.push_back(MergeMethod::squash);
  if (is_true(repository, "allow_rebase_merge")) methods.push_back(MergeMethod::rebase);
  return methods;
}

MergeReadiness merge_readiness(const json& pull, const json& repository) {
  MergeReadiness readiness{.allowed_methods = allowed_merge_methods(repository)};
  // Reasons are collected rather than returned at the first, so the user sees them together: a
  // blocked draft gives "PR is a draft; GitHub merge state is blocked".
  std::vector<std::string> reasons;
  if (json_optional_text(pull, "/state") != "open") reasons.emplace_back("PR is not open");
  if (is_true(pull, "draft")) reasons.emplace_back("PR is a draft");
  // GitHub sends null while it is still working this out; `mergeable` then stays unset and adds no
  // reason of its own. `contains` must come first, because `[]` on a const object requires the key
  // to exist.
  if (pull.is_object() && pull.contains("mergeable") && pull["mergeable"].is_boolean()) {
    readiness.mergeable = pull["mergeable"].get<bool>();
    if (!*readiness.mergeable) reasons.emplace_back("PR has merge conflicts");
  }
  readiness.state = json_optional_text(pull, "/mergeable_state");
  if (readiness.state) {
    // Other states, such as "clean" or "unstable", add no reason.
    for (std::string_view blocked : {"dirty", "behind", "blocked", "unknown"}) {
      if (*readiness.state == blocked) {
        reasons.push_back(fmt::format("GitHub merge state is {}", blocked));
      }
    }
  }
  if (readiness.allowed_methods.empty()) reasons.emplace_back("No merge methods are enabled");
  readiness.can_merge = reasons.empty();
  if (!reasons.empty()) readiness.blocked_reason = fmt::format("{}", fmt::join(reasons, "; "));
  const auto& allowed = readiness.allowed_methods;
  // Squash is preferred wherever it is enabled. With merge and rebase only, the first entry,
  // merge, is taken; with none, no default is set here.
  if (std::ranges::find(allowed, MergeMethod::squash) != allowed.end()) {
    readiness.default_method = MergeMethod::squash;
  } else if (!allowed.empty()) {
    readiness.default_method = allowed.front();
  }
  readiness.expected_head_sha = json_optional_text(pull, "/head/sha");
  return readiness;
}

PrView pr_view_without_pull_request(GitState status) {
  return PrView{.status = std::move(status)};
}

Result<PrView> load_pr_details(GitState status, const GitHubClient& client, const GitHubRepo& repo,
                               std::uint64_t number) {
  const std::string base = github_repo_path(repo.owner, repo.repo);
  const std::string pull_path = fmt::format("{}/pulls/{}", base, number);
  // The checks of the pull request's own head: the local HEAD may not have been pushed.
  std::array<GitHubResult<json>, 2> single;
  // Fixed slots let the parallel fetches write without a lock, as each index has its own element.
  std::array<GitHubResult<std::vector<json>>, 5> lists;
  std::string commit;
  const auto fetch = [&](std::size_t i) {
    switch (i) {
      case 0:
        single[0] = github_get(client, pull_path, {});
        break;
      case 1:
        single[1] = github_get(client, base, {});
        break;
      case 2:
        lists[0] = github_get_all_pages(client, base + "/commits/" + commit + "/check-runs", {});
        break;
      case 3:
        lists[1] = github_get_all_pages(client, base + "/commits/" + commit + "/statuses", {});
        break;
      case 4:
        lists[2] = github_get_all_pages(client, pull_path + "/reviews", {});
        break;
      case 5:
        lists[3] =
            github_get_all_pages(client, fmt::format("{}/issues/{}/comments", base, number), {});
        break;
      default:
        lists[4] = github_get_all_pages(client, pull_path + "/comments", {});
        break;
    }
  };
  // The pull request first, for its head commit; then the other six together.
  fetch(0);
  if (!single[0]) return fail(500, single[0].error().message);
  commit = json_optional_text(*single[0], "/head/sha").value_or("");
  // Falls back on the local head, then on "HEAD", if the reply holds no usable id. `commit` must
  // be final before the others start, because they read it from several threads. `status` is still
  // whole here and is moved from only further down.
  if (!is_commit_id(commit)) commit = status.head_sha.value_or("HEAD");
  // Maps 0 to 5 onto requests 1 to 6, leaving out the one already made.
  const auto rest = [&](std::size_t i) { fetch(i + 1); };
  if (!run_in_parallel("github-pr", 6, rest)) {
    // Without parallel running, the six are made here in turn; a slot that was already filled is
    // simply overwritten.
    for (std::size_t i = 0; i < 6; ++i) rest(i);
  }
  if (!single[1]) return fail(500, single[1].error().message);
  // Slots are checked in a fixed order, so with several failures the reported one doesn't depend
  // on which request finished first.
  for (const auto& list : lists) {
    if (!list) return fail(500, list.error().message);
  }
  const json& pull = *single[0];
  PrView view{.status = std::move(status), .pull_request = read_pull_request(pull)};
  view.status.pull_request = view.pull_request;
  for (const json& item : *lists[0]) view.checks.push_back(read_check_run(item));
  for (const json& item : *lists[1]) view.checks.push_back(read_commit_status(item));
  // Newest first, then by name. GitHub's timestamps share one UTC form, so comparing them as text
  // orders them by time.
  std::ranges::stable_sort(view.checks, [](const PrCheck& a, const PrCheck& b) {
    if (time_key(a) != time_key(b)) return time_key(a) > time_key(b);
    return a.name < b.name;
  });
  for (const json& item : *lists[2]) view.reviews.push_back(read_review(item));
  for (const json& item : *lists[3]) view.comments.push_back(read_comment(item, false));
  for (const json& item : *lists[4]) view.comments.push_back(read_comment(item, true));
  // Oldest first, so the comments read as a conversation. Being stable, the sort keeps issue
  // comments ahead of line comments made in the same second.
  std::ranges::stable_sort(view.comments, [](const PrComment& a, const PrComment& b) {
    return a.created_at < b.created_at;
  });
  view.merge = merge_readiness(pull, *single[1]);
  return view;
}

}  // namespace vorlik::services
