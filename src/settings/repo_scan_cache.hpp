#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json_shape.hpp"

namespace vorlik::settings {

// One git repository found under the repository roots, with what git said about it.
struct RepoInfo {
  std::string path;  // the root as configured joined with the folders walked; not canonical
  std::string name;
  std::optional<std::string> remote_url;  // origin, without user information
  bool is_github = false;
  std::optional<std::string> github_owner;
  std::optional<std::string> github_repo;
  std::optional<std::string> branch;  // "HEAD" when detached
  bool dirty = false;
  std::optional<std::string> last_commit_at;

  friend bool operator==(const RepoInfo&, const RepoInfo&) = default;
};

// The last completed repository scan. `lock` is held for a whole scan, so scans run one after
// another and a caller that waited finds the fresh result.
struct RepoScanCache {
  std::mutex lock;
  std::optional<std::vector<RepoInfo>> repos;
  std::chrono::steady_clock::time_point completed_at;
};

}  // namespace vorlik::settings

namespace vorlik {

template <>
struct JsonShape<settings::RepoInfo> {
  using R = settings::RepoInfo;
  static constexpr std::string_view name = "ScannedRepo";
  static constexpr auto fields = std::tuple{
      json_field("path", &R::path),
      json_field("name", &R::name),
      json_field("remoteUrl", &R::remote_url),
      json_field("isGitHub", &R::is_github),
      json_field("githubOwner", &R::github_owner),
      json_field("githubRepo", &R::github_repo),
      json_field("branch", &R::branch),
      json_field("dirty", &R::dirty),
      json_field("lastCommitAt", &R::last_commit_at),
  };
};

}  // namespace vorlik
