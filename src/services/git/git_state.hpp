#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json_shape.hpp"
#include "core/process.hpp"
#include "services/git/git_remote.hpp"
#include "services/git/github_client.hpp"
#include "services/git/pull_request.hpp"

namespace vorlik::services {

// The repository's `origin`; its URL is shown without credentials.
struct GitRemote {
  std::string name = "origin";
  std::optional<std::string> url;
  std::optional<std::string> host;
  std::optional<std::string> owner;
  std::optional<std::string> repo;
  bool is_github = false;

  friend bool operator==(const GitRemote&, const GitRemote&) = default;
};

struct GitHubStatus {
  bool authenticated = false;
  std::optional<std::string> error;

  friend bool operator==(const GitHubStatus&, const GitHubStatus&) = default;
};

// The one picture of a repository the window shows; taken afresh on every call.
struct GitState {
  std::string path;
  bool is_git = false;
  std::optional<std::string> branch;  // "HEAD" when detached
  std::optional<std::string> default_branch;
  std::optional<std::string> head_sha;
  std::optional<std::string> remote_head_sha;
  bool dirty = false;
  std::int64_t ahead = 0;
  std::int64_t behind = 0;
  std::optional<std::string> upstream;
  bool has_upstream = false;
  bool published = false;
  bool can_push = false;
  bool can_pull = false;
  std::string refreshed_at;
  std::optional<std::string> remote_fetched_at;
  std::optional<std::string> remote_fetch_error;
  std::optional<GitRemote> remote;
  std::optional<PullRequest> pull_request;
  std::optional<GitHubStatus> github;
};

// A snapshot with what the GitHub commands reuse instead of looking up the token again.
struct GitSnapshot {
  GitState state;
  std::optional<GitHubRepo> github_repo;
  std::optional<GitHubClient> github_client;
};

// Never fails: a read that fails leaves its member empty, except a status that fails, which
// counts as dirty so that nothing needing a clean tree goes on. With `refresh`, fetches origin
// first (30 s); GitHub is asked only for a GitHub origin.
GitSnapshot git_status_snapshot(const Environment& environment, const GitHubApi& api,
                                const std::string& repository, bool refresh);

// Whether the branch names a branch: present and not the detached "HEAD".
bool on_branch(const GitState& state);

}  // namespace vorlik::services

namespace vorlik {

template <>
struct JsonShape<services::GitRemote> {
  using R = services::GitRemote;
  static constexpr std::string_view name = "GitRemote";
  static constexpr auto fields = std::tuple{
      json_field("name", &R::name), json_field("url", &R::url),
      json_field("host", &R::host), json_field("owner", &R::owner),
      json_field("repo", &R::repo), json_field("isGitHub", &R::is_github),
  };
};

template <>
struct JsonShape<services::GitHubStatus> {
  using R = services::GitHubStatus;
  static constexpr std::string_view name = "GitHubStatus";
  static constexpr auto fields = std::tuple{
      json_field("authenticated", &R::authenticated),
      json_field("error", &R::error),
  };
};

template <>
struct JsonShape<services::GitState> {
  using R = services::GitState;
  static constexpr std::string_view name = "GitState";
  static constexpr auto fields = std::tuple{
      json_field("path", &R::path),
      json_field("isGit", &R::is_git),
      json_field("branch", &R::branch),
      json_field("defaultBranch", &R::default_branch),
      json_field("headSha", &R::head_sha),
      json_field("remoteHeadSha", &R::remote_head_sha),
      json_field("dirty", &R::dirty),
      json_field("ahead", &R::ahead),
      json_field("behind", &R::behind),
      json_field("upstream", &R::upstream),
      json_field("hasUpstream", &R::has_upstream),
      json_field("published", &R::published),
      json_field("canPush", &R::can_push),
      json_field("canPull", &R::can_pull),
      json_field("refreshedAt", &R::refreshed_at),
      json_field("remoteFetchedAt", &R::remote_fetched_at),
      json_field("remoteFetchError", &R::remote_fetch_error),
      json_field("remote", &R::remote),
      json_field("pullRequest", &R::pull_request),
      json_field("github", &R::github),
  };
};

}  // namespace vorlik
