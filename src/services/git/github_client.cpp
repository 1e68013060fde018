/*
 * Finds the user's GitHub token and sends JSON requests to the GitHub API with it. github_token
 * asks the gh program first and git's credential helper second; the client it returns carries the
 * token and the API into github_request, through which single reads and paged lists both pass.
 * Without a token the request still goes out, just unauthenticated. Failures come back as
 * GitHubError values, with a status once a reply has arrived, and github_error_text words them for
 * the user.
 */
#include "services/git/github_client.hpp"

#include <fmt/format.h>

#include "core/process_runner.hpp"
#include "core/text.hpp"
#include "core/url_text.hpp"
#include "core/utf8.hpp"
#include "services/git/git_command.hpp"

namespace vorlik::services {
namespace {

constexpr std::uint64_t kTokenTimeoutMs = 30000;
constexpr std::size_t kTokenOutputCap = 1024 * 1024;
// Serves as the request's own timeout and as the deadline for sending and reading the body
// together.
constexpr std::chrono::seconds kRequestTimeout{30};
// GitHub's largest list pages stay far below this; a body beyond it is not GitHub's.
constexpr std::size_t kBodyCap = 32 * 1024 * 1024;

// Any failure, be it a missing program, a non-zero exit or the time limit, becomes an empty
// result, so the caller can try the next source. Prompts are turned off because nobody would be
// there to answer them.
std::optional<std::string> run_for_token(const Environment& environment,
                                         const std::optional<std::string>& input,
                                         std::string_view program,
                                         const std::vector<std::string>& arguments) {
  auto ran = run_process(without_prompts(environment), std::nullopt, input, program, arguments,
                         kTokenTimeoutMs, kTokenOutputCap);
  if (!ran) return std::nullopt;
  return std::move(ran->stdout_text);
}

// Reads the key=value lines that git credential prints. For "username=me\npassword=abc\n" and the
// key "password", the second line matches "password=" and gives "abc". A blank value is passed
// over, and a value holding "=" stays whole.
std::optional<std::string> credential_value(std::string_view output, std::string_view key) {
  const std::string prefix = std::string(key) + "=";
  std::size_t start = 0;
  while (start < output.size()) {
    // find gives npos on a last line without a newline; the minimum turns that into the end of the
    // text.
    std::size_t end = std::min(output.find('\n', start), output.size());
    std::string_view line = output.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(prefix)) {
      const std::string_view value = trim(line.substr(prefix.size()));
      if (!value.empty()) return std::string(value);
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> find_token(const Environment& environment, std::string_view host) {
  // A gh that fails or prints only blanks does not end the search; git's helper is asked next.
  if (auto printed = run_for_token(environment, std::nullopt, "gh",
                                   {"auth", "token", "--hostname", std::string(host)})) {
    const std::string_view token = trim(*printed);
    if (!token.empty()) return std::string(token);
  }
  // The empty line ends the description; git credential reads its input up to it.
  const auto filled = run_for_token(environment, fmt::format("protocol=https\nhost={}\n\n", host),
                                    "git", {"credential", "fill"});
  if (!filled) return std::nullopt;
  if (auto password = credential_value(*filled, "password")) return password;
  return credential_value(*filled, "oauth_token");
}

// Names and values are encoded one by one, so an "&" or "=" inside a value cannot split a pair.
// Per_page 100 and page 2 give "per_page=100&page=2".
std::string query_string(const QueryPairs& query) {
  std::string text;
  for (const auto& [name, value] : query) {
    if (!text.empty()) text += '&';
    text += form_encode_part(name) + "=" + form_encode_part(value);
  }
  return text;
}

GitHubResult<std::string> read_body(HttpResponse& response, Deadline deadline) {
  std::string body;
  while (true) {
    auto chunk = response.next_chunk({}, deadline);
    // The reason is dropped, because the one caller treats a failed read as an empty body.
    if (!chunk) return std::unexpected(GitHubError{"", std::nullopt});
    // A chunk without a value marks the end of the body, which is then complete.
    if (!*chunk) return body;
    body += **chunk;
    // Checked after each chunk, so memory use passes the cap by one chunk at most.
    if (body.size() > kBodyCap) return std::unexpected(GitHubError{"", std::nullopt});
  }
}

}  // namespace

GitHubClient github_token(const Environment& environment, const GitHubApi& api,
                          std::string_view host) {
  auto token = find_token(environment, host);
  // Must be taken before the token is moved into the client on the next line.
  const bool found = token.has_value();
  return GitHubClient{.token = std::move(token), .api = api, .authenticated = found};
}

GitHubClient github_client_for(const std::optional<GitHubClient>& kept,
                               const Environment& environment, const GitHubApi& api,
                               std::string_view host) {
  // A kept client saves starting gh or git again. It brings its own API and token, so the other
  // arguments are not used.
  if (kept) return *kept;
  return github_token(environment, api, host);
}

GitHubResult<json> github_request(const GitHubClient& client, std::string_view method,
                                  std::string_view path, const QueryPairs& query,
                                  const std::optional<json>& body) {
  HttpRequest request{.method = std::string(method),
                      .url = client.api.base + std::string(path),
                      .headers = {{"Accept", "application/vnd.github+json"},
                                  {"X-GitHub-Api-Version", "2022-11-28"},
                                  {"User-Agent", "vorlik"}},
                      .timeout = kRequestTimeout,
                      .https_only = true};
  if (!query.empty()) request.url += "?" + query_string(query);
  if (client.token) request.headers.push_back({"Authorization", "Bearer " + *client.token});
  if (body) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = to_json_text(*body);
  }
  // One fixed point in time for both the send and the body: a reply that trickles in cannot
  // stretch the request beyond it.
  const Deadline deadline = deadline_after(kRequestTimeout);
  auto response = client.api.http.send(request, {}, deadline);
  if (!response) {
    // No reply arrived, so the error carries no status and github_error_text falls through to this
    // message.
    return std::unexpected(
        GitHubError{fmt::format("GitHub request failed: {}", response.error().message)});
  }
  const std::uint16_t status = response->status();
  // A body that cannot be read whole counts as empty.
  const std::string text = decode_utf8_lossy(read_body(*response, deadline).value_or(""));
  if (status >= 200 && status < 300) {
    // A success without content, such as a 204, answers JSON null, which page_items in turn reads
    // as no items.
    if (trim(text).empty()) return json(nullptr);
    try {
      return json::parse(text);
    } catch (const std::exception& error) {
      return std::unexpected(GitHubError{
          fmt::format("GitHub returned invalid JSON: {}", json_error_from(error).reason), status});
    }
  }
  // Parsed without exceptions, since an error page may not be JSON at all; the discarded value is
  // not an object and so ends in the plain status message below.
  const json parsed = json::parse(text, nullptr, false);
  if (parsed.is_object() && parsed.contains("message") && parsed["message"].is_string()) {
    return std::unexpected(GitHubError{parsed["message"].get<std::string>(), status});
  }
  return std::unexpected(
      GitHubError{fmt::format("GitHub request failed with status {}", status), status});
}

GitHubResult<json> github_get(const GitHubClient& client, std::string_view path,
                              const QueryPairs& query) {
  return github_request(client, "GET", path, query, std::nullopt);
}

// Collects a list page by page until one comes back short. With 230 items the pages hold 100, 100
// and 30, and the third ends the loop; with exactly 200 a third, empty page is needed to find out.
// An error on any page drops the items gathered so far, and github_max_pages ends the loop even
// after a full page.
GitHubResult<std::vector<json>> github_get_all_pages(const GitHubClient& client,
                                                     std::string_view path,
                                                     const QueryPairs& query) {
  std::vector<json> items;
  for (std::size_t page = 1; page <= github_max_pages; ++page) {
    // A fresh copy for each page, so the page numbers do not pile up in the query.
    QueryPairs paged = query;
    paged.emplace_back("per_page", "100");
    paged.emplace_back("page", std::to_string(page));
    auto answer = github_get(client, path, paged);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto page_list = page_items(*answer);
    const bool full = page_list.size() >= 100;
    items.insert(items.end(), std::make_move_iterator(page_list.begin()),
                 std::make_move_iterator(page_list.end()));
    if (!full) break;
  }
  return items;
}

// Finds the list in a reply that may be a bare array or an object wrapped around one. Check runs
// are looked up by name first; otherwise the first array member in name order is taken, so
// {"total_count":2,"workflow_runs":[…]} gives the runs. Anything else gives an empty list, which
// also ends the paging.
std::vector<json> page_items(const json& page) {
  if (page.is_array()) return page.get<std::vector<json>>();
  if (!page.is_object()) return {};
  if (auto runs = page.find("check_runs"); runs != page.end() && runs->is_array()) {
    return runs->get<std::vector<json>>();
  }
  // `json` keeps its members sorted by name, the order this rule walks them in.
  for (const auto& [name, value] : page.items()) {
    if (name == "total_count" || name == "url") continue;
    if (value.is_array()) return value.get<std::vector<json>>();
  }
  return {};
}

// The status is judged before the message, so for 401, 403 and 404 these fixed words replace
// GitHub's own text. An error without a status matches none of them and shows its message if it
// has one.
std::string github_error_text(const GitHubError& error) {
  if (error.status == 401 || error.status == 403) return "GitHub authentication failed";
  if (error.status == 404) return "GitHub repository or pull request not found";
  if (!error.message.empty()) return error.message;
  return "GitHub request failed";
}

std::string github_repo_path(std::string_view owner, std::string_view repo) {
  return fmt::format("/repos/{}/{}", owner, repo);
}

}  // namespace vorlik::services
