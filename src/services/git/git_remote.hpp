#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlik::services {

// GitHub's public host, as clone URLs name it; self-hosted servers are not recognised.
inline constexpr std::string_view github_host = "github.com";

struct GitHubRepo {
  std::string host;  // always `github_host`, whatever the URL's letter case
  std::string owner;
  std::string repo;  // without a trailing ".git"

  friend bool operator==(const GitHubRepo&, const GitHubRepo&) = default;
};

// The GitHub repository an origin URL names (scp form or any scheme://), or none for every other
// host, local paths and malformed owner or repository names. Never fails.
std::optional<GitHubRepo> parse_git_remote(const std::optional<std::string>& url);

// A remote URL fit to show, since remotes configured by hand often carry an access token: the
// user information of a scheme:// URL ("user:token@") becomes "***@", and the value of every
// query or fragment parameter named like a token, key, password or secret becomes "***". An
// authority no parser takes (a password holding "/" or "#" unencoded) is hidden up to its last
// "@", or whole when it has none.
std::string redact_remote_url(std::string_view url);

// `redact_remote_url` applied to every scheme:// URL inside a longer text, such as git's
// standard error ("fatal: unable to access 'https://user:token@host/…'"). A URL ends at white
// space or a quote.
std::string redact_remote_urls_in(std::string_view text);

}  // namespace vorlik::services
