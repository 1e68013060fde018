#include "services/git/git_remote.hpp"

#include "core/regex.hpp"
#include "core/text.hpp"

namespace vorlik::services {
namespace {

// Fixed patterns, compiled on first use; one that did not compile would be a programming error.
const Regex& scp_remote() {
  static const Regex regex =
      Regex::compile(R"(^git@([^:]+):([^/]+)/(.+?)(?:\.git)?/?$)", {.case_insensitive = true})
          .value();
  return regex;
}

const Regex& remote_name_segment() {
  static const Regex regex = Regex::compile(R"(^[A-Za-z0-9_.-]+$)").value();
  return regex;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct RemoteParts {
  std::string_view host;
  std::string_view owner;
  std::string_view repo;
};

std::optional<RemoteParts> url_parts(std::string_view text) {
  std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(scheme_end + 3);
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = rest.substr(slash);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority.substr(0, authority.find(':'));
  while (path.starts_with('/')) path.remove_prefix(1);
  std::size_t owner_end = path.find('/');
  if (owner_end == std::string_view::npos) return std::nullopt;
  std::string_view owner = path.substr(0, owner_end);
  std::string_view repo = path.substr(owner_end + 1);
  repo = repo.substr(0, repo.find('/'));
  if (repo.empty()) return std::nullopt;
  return RemoteParts{host, owner, repo};
}

std::optional<RemoteParts> scp_parts(std::string_view text) {
  auto match = scp_remote().find(text);
  if (!match || !*match) return std::nullopt;
  return RemoteParts{*(*match)->group(text, 1), *(*match)->group(text, 2),
                     *(*match)->group(text, 3)};
}

bool is_name_segment(std::string_view text) {
  auto matched = remote_name_segment().is_match(text);
  return matched && *matched;
}

}  // namespace

std::optional<GitHubRepo> parse_git_remote(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  std::string_view text = trim(*url);
  auto parts = scp_parts(text);
  if (!parts) parts = url_parts(text);
  if (!parts || !ascii_iequals(parts->host, github_host)) return std::nullopt;
  std::string_view repo = parts->repo;
  if (repo.size() >= 4 && ascii_iequals(repo.substr(repo.size() - 4), ".git")) {
    repo.remove_suffix(4);
  }
  std::string_view owner = trim(parts->owner);
  repo = trim(repo);
  if (!is_name_segment(owner) || !is_name_segment(repo)) return std::nullopt;
  return GitHubRepo{std::string(github_host), std::string(owner), std::string(repo)};
}

std::string redact_remote_url(std::string_view url) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  std::size_t authority_start = scheme_end + 3;
  std::size_t authority_end = url.find_first_of("/?#", authority_start);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  std::size_t at = url.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < authority_start) return std::string(url);
  std::string redacted(url.substr(0, authority_start));
  redacted += "***";
  redacted += url.substr(at);
  return redacted;
}

}  // namespace vorlik::services
