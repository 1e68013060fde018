#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/expected.hpp"
#include "core/http_client.hpp"
#include "core/json.hpp"
#include "core/process.hpp"

namespace vorlik::services {

inline constexpr std::string_view github_api_base = "https://api.github.com";

// Where GitHub's API is reached: the shared client and the base address, which only tests point
// at a server of their own. Requests go over https only, so the token never crosses in the clear.
struct GitHubApi {
  HttpClient http;
  std::string base = std::string(github_api_base);
};

struct GitHubClient {
  std::optional<std::string> token;
  GitHubApi api;
  bool authenticated = false;
};

struct GitHubError {
  std::string message;
  std::optional<std::uint16_t> status;  // absent when no answer arrived

  friend bool operator==(const GitHubError&, const GitHubError&) = default;
};

template <typename T>
using GitHubResult = Expected<T, GitHubError>;

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Lists stop after this many pages of 100: they are read on every status poll.
inline constexpr std::size_t github_max_pages = 10;

// The token of the user's `gh`, else of git's credential helper, for `host`; never fails (no
// token: requests go unauthenticated). Neither program may prompt, and their output is never
// logged.
GitHubClient github_token(const Environment& environment, const GitHubApi& api,
                          std::string_view host);

// The client a snapshot kept, else a fresh lookup.
GitHubClient github_client_for(const std::optional<GitHubClient>& kept,
                               const Environment& environment, const GitHubApi& api,
                               std::string_view host);

// One request bounded by 30 s; null for a successful blank answer.
GitHubResult<json> github_request(const GitHubClient& client, std::string_view method,
                                  std::string_view path, const QueryPairs& query,
                                  const std::optional<json>& body);
GitHubResult<json> github_get(const GitHubClient& client, std::string_view path,
                              const QueryPairs& query);

// Every item of a list endpoint, 100 a page, until a short page or `github_max_pages`.
GitHubResult<std::vector<json>> github_get_all_pages(const GitHubClient& client,
                                                     std::string_view path,
                                                     const QueryPairs& query);

// The items of one page: an array as it is, else an object's "check_runs", else its first array
// member by name other than "total_count" and "url".
std::vector<json> page_items(const json& page);

// The short text a snapshot shows for a failed request.
std::string github_error_text(const GitHubError& error);

// "/repos/{owner}/{repo}".
std::string github_repo_path(std::string_view owner, std::string_view repo);

}  // namespace vorlik::services
