#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json_shape.hpp"
#include "services/git/git_work.hpp"
#include "services/git/pull_request.hpp"

namespace vorlik::services {

// A local branch, or the head branch of a pull request, with that pull request.
struct BranchItem {
  std::string name;
  bool is_current = false;
  bool is_default = false;
  bool exists = false;
  std::optional<PullRequest> pull_request;

  friend bool operator==(const BranchItem&, const BranchItem&) = default;
};

// The local branches in git's order, then the heads of the latest 100 pull requests that are no
// local branch; each with its best pull request (open, then merged, then any). Empty outside a
// work tree; a failed GitHub request only leaves the pull requests out.
std::vector<BranchItem> list_git_branches(const GitWorkplace& place);

}  // namespace vorlik::services

namespace vorlik {

template <>
struct JsonShape<services::BranchItem> {
  using R = services::BranchItem;
  static constexpr std::string_view name = "BranchItem";
  static constexpr auto fields = std::tuple{
      json_field("name", &R::name),
      json_field("isCurrent", &R::is_current),
      json_field("isDefault", &R::is_default),
      json_field("exists", &R::exists),
      json_field("pullRequest", &R::pull_request),
  };
};

}  // namespace vorlik
