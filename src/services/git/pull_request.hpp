#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/json_shape.hpp"
#include "services/git/github_client.hpp"

namespace vorlik::services {

// One GitHub pull request as the window shows it.
struct PullRequest {
  std::uint64_t number = 0;
  std::string title;
  std::string url;
  std::string state;
  bool draft = false;
  bool merged = false;
  std::optional<std::string> merged_at;
  std::string head_ref_name;
  std::string base_ref_name;
  std::string head_sha;
  std::optional<std::string> author;

  friend bool operator==(const PullRequest&, const PullRequest&) = default;
};

// Never fails: a member missing or of another type takes its default.
PullRequest read_pull_request(const json& value);

// The JSON's head is the local HEAD commit, or else its head ref is the branch.
bool pr_head_matches(const json& value, std::string_view head_sha, std::string_view branch);

// The branch's pull request: an open one first, then a merged one, then any, each matching by
// head; failing all, an open one whose head is the local HEAD commit (a fork's).
GitHubResult<std::optional<PullRequest>> find_branch_pull_request(const GitHubClient& client,
                                                                  std::string_view owner,
                                                                  std::string_view repo,
                                                                  std::string_view branch,
                                                                  std::string_view head_sha);

// "" when the member is missing or not a string.
std::string json_text(const json& value, std::string_view pointer);
std::optional<std::string> json_optional_text(const json& value, std::string_view pointer);
// A non-negative integer, else nothing.
std::optional<std::uint64_t> json_count(const json& value, std::string_view key);

}  // namespace vorlik::services

namespace vorlik {

template <>
struct JsonShape<services::PullRequest> {
  using R = services::PullRequest;
  static constexpr std::string_view name = "PullRequest";
  static constexpr auto fields = std::tuple{
      json_field("number", &R::number),
      json_field("title", &R::title),
      json_field("url", &R::url),
      json_field("state", &R::state),
      json_field("draft", &R::draft),
      json_field("merged", &R::merged),
      json_field("mergedAt", &R::merged_at),
      json_field("headRefName", &R::head_ref_name),
      json_field("baseRefName", &R::base_ref_name),
      json_field("headSha", &R::head_sha),
      json_field("author", &R::author),
  };
};

}  // namespace vorlik
