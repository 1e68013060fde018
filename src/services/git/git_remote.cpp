/*
 * Reads the owner and repository out of a GitHub remote, and hides credentials in remote URLs
 * before they are shown. parse_git_remote tries the scp form first and the URL form second; both
 * give views into the text, which are checked and then copied. For redaction,
 * redact_remote_urls_in finds the URLs in a longer text and gives each to redact_remote_url, which
 * replaces the user information and the values of secret-looking parameters by "***".
 */
#include "services/git/git_remote.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/regex.hpp"
#include "core/text.hpp"

namespace vorlik::services {
namespace {

// Fixed patterns, compiled on first use; one that did not compile would be a programming error.
const Regex& scp_remote() {
  // The third group is lazy, so the optional ".git" and the last slash stay out of it:
  // "git@host:acme/tool.git/" gives "host", "acme" and "tool".
  static const Regex regex =
      Regex::compile(R"(^git@([^:]+):([^/]+)/(.+?)(?:\.git)?/?$)", {.case_insensitive = true})
          .value();
  return regex;
}

const Regex& remote_name_segment() {
  // A slash is not in the set, so "a/b", which the scp pattern takes as a repository, is refused
  // here.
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
  // With the leading slashes gone, an owner found here cannot be empty; the repository still can,
  // as in "acme/".
  std::size_t owner_end = path.find('/');
  if (owner_end == std::string_view::npos) return std::nullopt;
  std::string_view owner = path.substr(0, owner_end);
  std::string_view repo = path.substr(owner_end + 1);
  // Whatever follows the repository is dropped: "tool/tree/main" gives "tool".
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

// RFC 3986: a letter, then letters, digits, "+", "-" and ".".
bool is_scheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
  return std::ranges::all_of(text, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// "host", "host:port" or "[literal]:port" with nothing a host or port cannot hold.
bool is_host_and_port(std::string_view authority) {
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    // For "[::1]:22" the host is "::1" and the port "22".
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return false;
    port = after.empty() ? after : after.substr(1);
    if (!std::ranges::all_of(host, [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        })) {
      return false;
    }
  } else {
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    constexpr std::string_view kHostMarks = "-._~%!$&'()*+,;=";
    if (!std::ranges::all_of(host, [&](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || kHostMarks.contains(c);
        })) {
      return false;
    }
  }
  return std::ranges::all_of(port,
                             [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Parameter names that carry credentials: tokens, keys, passwords and secrets.
bool names_a_secret(std::string_view name) {
  const std::string lower = to_lower(name);
  // Matched anywhere in the lowered name, so "private_token" is caught, and so is "monkey",
  // because of "key".
  constexpr std::array<std::string_view, 5> kMarks{"token", "key", "pass", "pwd", "secret"};
  return std::ranges::any_of(kMarks, [&](std::string_view mark) { return lower.contains(mark); });
}

// "a=1&access_token=x" with each credential's value hidden: "a=1&access_token=***".
std::string redact_pairs(std::string_view pairs) {
  std::string shown;
  std::size_t start = 0;
  while (start <= pairs.size()) {
    const std::size_t end = std::min(pairs.find('&', start), pairs.size());
    const std::string_view pair = pairs.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && names_a_secret(pair.substr(0, equals))) {
      shown += pair.substr(0, equals + 1);
      shown += "***";
    } else {
      shown += pair;
    }
    if (end < pairs.size()) shown += '&';
    // After the last pair this is size() + 1, which ends the loop; a trailing "&" first gives one
    // more, empty pair.
    start = end + 1;
  }
  return shown;
}

// The path as it is; the query and the fragment with their credentials hidden.
std::string redact_parameters(std::string_view rest) {
  // The fragment is looked for first because a "?" after "#" belongs to it. An absent mark gets
  // the position where its part would end, which the tests below read as no such part.
  // "/r?token=x#key=y" becomes "/r?token=***#key=***".
  const std::size_t hash = std::min(rest.find('#'), rest.size());
  const std::size_t question = std::min(rest.substr(0, hash).find('?'), hash);
  std::string shown(rest.substr(0, question));
  if (question < hash) shown += "?" + redact_pairs(rest.substr(question + 1, hash - question - 1));
  if (hash < rest.size()) shown += "#" + redact_pairs(rest.substr(hash + 1));
  return shown;
}

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// git often puts a URL in quotes in its messages, so a quote ends it as white space does.
bool ends_url(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '\'' || c == '"' || c == '<' ||
         c == '>' || c == '`';
}

}  // namespace

std::optional<GitHubRepo> parse_git_remote(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  std::string_view text = trim(*url);
  auto parts = scp_parts(text);
  if (!parts) parts = url_parts(text);
  if (!parts || !ascii_iequals(parts->host, github_host)) return std::nullopt;
  std::string_view repo = parts->repo;
  // The scp pattern has usually dropped ".git" already; the URL form still has it. A repository
  // called just ".git" becomes empty and fails the segment check.
  if (repo.size() >= 4 && ascii_iequals(repo.substr(repo.size() - 4), ".git")) {
    repo.remove_suffix(4);
  }
  std::string_view owner = trim(parts->owner);
  repo = trim(repo);
  if (!is_name_segment(owner) || !is_name_segment(repo)) return std::nullopt;
  return GitHubRepo{std::string(github_host), std::string(owner), std::string(repo)};
}

std::string redact_remote_url(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || !is_scheme(url.substr(0, scheme_end))) {
    return std::string(url);
  }
  const std::size_t authority_start = scheme_end + 3;
  const std::size_t authority_end = std::min(url.find_first_of("/?#", authority_start), url.size());
  const std::string_view authority = url.substr(authority_start, authority_end - authority_start);

  std::string shown(url.substr(0, authority_start));
  std::size_t host_start = authority_start;
  // The last "@" is taken, so one inside the password is hidden with it.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    shown += "***@";
    host_start += at + 1;
  } else if (!is_host_and_port(authority)) {
    // No parser takes this authority: most often a password holding "/", "?" or "#" that was
    // never percent-encoded. Everything up to the last "@" counts as user information, and
    // without one the whole authority is hidden.
    const std::size_t at = url.rfind('@');
    if (at == std::string_view::npos || at < authority_start) {
      return shown + "***" + redact_parameters(url.substr(authority_end));
    }
    shown += "***@";
    host_start = at + 1;
  }
  // Searched again from host_start, which can lie past authority_end.
  const std::size_t host_end = std::min(url.find_first_of("/?#", host_start), url.size());
  shown += url.substr(host_start, host_end - host_start);
  return shown + redact_parameters(url.substr(host_end));
}

std::string redact_remote_urls_in(std::string_view text) {
  std::string shown;
  std::size_t copied = 0;
  std::size_t marker = text.find("://");
  while (marker != std::string_view::npos) {
    // Walks back over the scheme, but not into text that has been copied already.
    std::size_t start = marker;
    while (start > copied && is_scheme_char(text[start - 1])) --start;
    std::size_t end = marker + 3;
    while (end < text.size() && !ends_url(text[end])) ++end;
    shown += text.substr(copied, start - copied);
    shown += redact_remote_url(text.substr(start, end - start));
    copied = end;
    // The search goes on after this URL, so a second "://" inside it, as in a query, is not taken
    // for a new one.
    marker = text.find("://", end);
  }
  shown += text.substr(copied);
  return shown;
}

}  // namespace vorlik::services
