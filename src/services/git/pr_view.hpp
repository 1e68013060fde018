/*
 * Describes a pull request as the application passes it on: the structs that hold it, the
 * functions that build them, and the JSON key of each member. PrView is the whole, with a GitState
 * that is there whether or not a pull request was found. pr_view_without_pull_request starts from
 * that status alone, while load_pr_details also takes a client to ask GitHub for the rest. The
 * JsonShape specialisations at the end pair the members with camelCase keys, so a new member needs
 * an entry there too.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_shape.hpp"
#include "services/git/git_state.hpp"
#include "services/git/github_client.hpp"
#include "services/git/merge_method.hpp"
#include "services/git/pull_request.hpp"

namespace vorlik::services {

// A default-constructed value refuses: can_merge is false and no method is allowed, so whoever
// fills it has to grant merging explicitly.
struct MergeReadiness {
  bool can_merge = false;
  // Three-valued, because GitHub answers null for `mergeable` while it is still working the merge
  // out, and a plain bool would turn that into a conflict.
  std::optional<bool> mergeable;
  std::optional<std::string> state;
  std::optional<std::string> blocked_reason;
  std::vector<MergeMethod> allowed_methods;
  std::optional<MergeMethod> default_method;
  std::optional<std::string> expected_head_sha;

  friend bool operator==(const MergeReadiness&, const MergeReadiness&) = default;
};

// One check run ("check") or commit status ("status").
struct PrCheck {
  std::string id;
  std::string type;
  std::string name;
  std::string status;
  // GitHub gives a check run a conclusion only once it has completed, so a running one needs a way
  // to have none.
  std::optional<std::string> conclusion;
  std::optional<std::string> details;
  std::optional<std::string> url;
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
};

struct PrReview {
  // A number here and in PrComment but text in PrCheck, though all three go out under the key
  // "id".
  std::uint64_t id = 0;
  std::optional<std::string> author;
  std::string state;
  std::optional<std::string> submitted_at;
  std::optional<std::string> body;
  std::optional<std::string> url;
};

// A conversation comment ("issue") or a line comment ("review").
struct PrComment {
  std::uint64_t id = 0;
  std::string type;
  std::optional<std::string> author;
  std::string body;
  std::optional<std::string> url;
  std::string created_at;
  std::optional<std::string> path;
  // Separate from path because GitHub gives a null line for a review comment whose place in the
  // diff is outdated: a path can come without a line.
  std::optional<std::uint64_t> line;
};

// The lists are plain vectors, so they are empty both without a pull request and for one that has
// no checks, reviews or comments. Test pull_request to tell the two apart.
struct PrView {
  GitState status;
  std::optional<PullRequest> pull_request;
  std::vector<PrCheck> checks;
  std::vector<PrReview> reviews;
  std::vector<PrComment> comments;
  std::optional<MergeReadiness> merge;
};

// Both take JSON that is already parsed and no client, and return plain values, not a Result: a
// failed request has to be dealt with before they are called.
std::vector<MergeMethod> allowed_merge_methods(const json& repository);
MergeReadiness merge_readiness(const json& pull, const json& repository);

// The view without a pull request.
PrView pr_view_without_pull_request(GitState status);

// The pull request with its checks (of the PR's own head commit), reviews, comments and merge
// readiness; the first failed request is a 500 with GitHub's message.
Result<PrView> load_pr_details(GitState status, const GitHubClient& client, const GitHubRepo& repo,
                               std::uint64_t number);

}  // namespace vorlik::services

namespace vorlik {

// The specialisations stand outside `services` because C++ lets a template be specialised only
// from a namespace that encloses it.
template <>
struct JsonShape<services::MergeReadiness> {
  using R = services::MergeReadiness;
  static constexpr std::string_view name = "MergeReadiness";
  // The member pointers are checked by the compiler, the quoted keys are not: a mistyped key still
  // builds and only shows in the JSON.
  static constexpr auto fields = std::tuple{
      json_field("canMerge", &R::can_merge),
      json_field("mergeable", &R::mergeable),
      json_field("state", &R::state),
      json_field("blockedReason", &R::blocked_reason),
      json_field("allowedMethods", &R::allowed_methods),
      json_field("defaultMethod", &R::default_method),
      json_field("expectedHeadSha", &R::expected_head_sha),
  };
};

template <>
struct JsonShape<services::PrCheck> {
  using R = services::PrCheck;
  static constexpr std::string_view name = "PrCheck";
  static constexpr auto fields = std::tuple{
      json_field("id", &R::id),
      json_field("type", &R::type),
      json_field("name", &R::name),
      json_field("status", &R::status),
      json_field("conclusion", &R::conclusion),
      json_field("details", &R::details),
      json_field("url", &R::url),
      json_field("startedAt", &R::started_at),
      json_field("completedAt", &R::completed_at),
  };
};

template <>
struct JsonShape<services::PrReview> {
  using R = services::PrReview;
  static constexpr std::string_view name = "PrReview";
  static constexpr auto fields = std::tuple{
      json_field("id", &R::id),       json_field("author", &R::author),
      json_field("state", &R::state), json_field("submittedAt", &R::submitted_at),
      json_field("body", &R::body),   json_field("url", &R::url),
  };
};

template <>
struct JsonShape<services::PrComment> {
  using R = services::PrComment;
  static constexpr std::string_view name = "PrComment";
  static constexpr auto fields = std::tuple{
      json_field("id", &R::id),         json_field("type", &R::type),
      json_field("author", &R::author), json_field("body", &R::body),
      json_field("url", &R::url),       json_field("createdAt", &R::created_at),
      json_field("path", &R::path),     json_field("line", &R::line),
  };
};

// Kept below the shapes of the types its lists hold, since a specialisation must be declared
// before the first use that would instantiate it.
template <>
struct JsonShape<services::PrView> {
  using R = services::PrView;
  static constexpr std::string_view name = "PrView";
  static constexpr auto fields = std::tuple{
      json_field("status", &R::status),     json_field("pullRequest", &R::pull_request),
      json_field("checks", &R::checks),     json_field("reviews", &R::reviews),
      json_field("comments", &R::comments), json_field("merge", &R::merge),
  };
};

}  // namespace vorlik
