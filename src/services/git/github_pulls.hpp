#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json_shape.hpp"
#include "services/git/git_work.hpp"
#include "services/git/merge_method.hpp"
#include "services/git/pr_view.hpp"

namespace vorlik::services {

struct MergeResult {
  bool merged = false;
  std::string message;
  std::optional<std::string> sha;

  friend bool operator==(const MergeResult&, const MergeResult&) = default;
};

struct NewPullRequest {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> base;
};

struct MergeRequest {
  std::uint64_t number = 0;
  bool confirm = false;
  MergeMethod method = MergeMethod::squash;
  std::string expected_head_sha;
};

// The current branch's pull request with its details, or the view without one.
Result<PrView> current_pr_view(const GitWorkplace& place, bool refresh);

// Pushes the branch and opens its pull request, or answers the one it has in any state.
Result<PrView> create_pull_request(const GitWorkplace& place, const NewPullRequest& request);

// Merges only when the pull request's head is still the commit the user confirmed.
Result<MergeResult> merge_pull_request(const GitWorkplace& place, const MergeRequest& request);

// "feat/add-login_page" → "Add login page".
std::string title_from_branch(std::string_view branch);

// The first non-blank template among GitHub's four places, read beneath the repository root:
// a link that leads out of it is not followed.
std::optional<std::string> read_pr_template(const std::string& repository);

}  // namespace vorlik::services

namespace vorlik {

template <>
struct JsonShape<services::MergeResult> {
  using R = services::MergeResult;
  static constexpr std::string_view name = "MergeResult";
  static constexpr auto fields =
      std::tuple{json_field("merged", &R::merged), json_field("message", &R::message),
                 json_field("sha", &R::sha)};
};

}  // namespace vorlik
