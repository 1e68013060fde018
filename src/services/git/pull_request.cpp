/*
 * Reads GitHub's pull request JSON into PullRequest values and finds the one that belongs to a
 * branch. Members are reached through at_pointer, which gives null where the path leads nowhere,
 * so the json_* readers can answer with nothing or a default. find_branch_pull_request lists
 * candidates, goes through them in order of preference and converts only the one it picks.
 */
#include "services/git/pull_request.hpp"

namespace vorlik::services {
namespace {

// Steps through one object per segment: "/head/ref" enters "head", then finds "ref". Array indexes
// and the "~0" and "~1" escapes of full JSON pointers are not handled. A non-empty pointer must
// start with "/", as the first character is dropped unread. The result points into `value` and
// must not outlive it.
const json* at_pointer(const json& value, std::string_view pointer) {
  if (!value.is_object()) return nullptr;
  const json* at = &value;
  std::string_view rest = pointer;
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the "/"
    // The last segment has no "/" after it, so find gives npos and min brings it down to the
    // length left: 4 for "head/ref", then 3 for "ref".
    const std::size_t end = std::min(rest.find('/'), rest.size());
    if (!at->is_object()) return nullptr;
    auto found = at->find(std::string(rest.substr(0, end)));
    if (found == at->end()) return nullptr;
    at = &*found;
    rest.remove_prefix(end);
  }
  return at;
}

bool is_open(const json& item) {
  const json* state = at_pointer(item, "/state");
  return state != nullptr && state->is_string() && *state == "open";
}

// Judged by the date because GitHub reports a merged pull request's state as "closed", the same as
// one closed without merging.
bool is_merged(const json& item) {
  const json* merged_at = at_pointer(item, "/merged_at");
  return merged_at != nullptr && merged_at->is_string();
}

}  // namespace

std::string json_text(const json& value, std::string_view pointer) {
  return json_optional_text(value, pointer).value_or("");
}

std::optional<std::string> json_optional_text(const json& value, std::string_view pointer) {
  const json* at = at_pointer(value, pointer);
  if (at == nullptr || !at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

std::optional<std::uint64_t> json_count(const json& value, std::string_view key) {
  const json* at = at_pointer(value, "/" + std::string(key));
  if (at == nullptr || !at->is_number_integer()) return std::nullopt;
  if (at->is_number_unsigned()) return at->get<std::uint64_t>();
  // A non-negative number can still be stored as signed, as one built from an int is, so the value
  // decides and not the type. Casting -1 unchecked would give 18446744073709551615.
  const auto signed_value = at->get<std::int64_t>();
  if (signed_value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(signed_value);
}

PullRequest read_pull_request(const json& value) {
  const json* draft = at_pointer(value, "/draft");
  // Read ahead because it fills two members: `merged` tests it before `merged_at` moves it away,
  // and braced initialisers run in the order written.
  auto merged_at = json_optional_text(value, "/merged_at");
  return PullRequest{.number = json_count(value, "number").value_or(0),
                     .title = json_text(value, "/title"),
                     .url = json_text(value, "/html_url"),
                     .state = json_text(value, "/state"),
                     .draft = draft != nullptr && draft->is_boolean() && draft->get<bool>(),
                     .merged = merged_at.has_value(),
                     .merged_at = std::move(merged_at),
                     .head_ref_name = json_text(value, "/head/ref"),
                     .base_ref_name = json_text(value, "/base/ref"),
                     .head_sha = json_text(value, "/head/sha"),
                     .author = json_optional_text(value, "/user/login")};
}

bool pr_head_matches(const json& value, std::string_view head_sha, std::string_view branch) {
  // A missing member is an empty optional, which equals no text, not even an empty head_sha or
  // branch.
  if (json_optional_text(value, "/head/sha") == head_sha) return true;
  return json_optional_text(value, "/head/ref") == branch;
}

GitHubResult<std::optional<PullRequest>> find_branch_pull_request(const GitHubClient& client,
                                                                  std::string_view owner,
                                                                  std::string_view repo,
                                                                  std::string_view branch,
                                                                  std::string_view head_sha) {
  const std::string path = github_repo_path(owner, repo) + "/pulls";
  auto items = github_get_all_pages(client, path,
                                    {{"state", "all"},
                                     {"head", std::string(owner) + ":" + std::string(branch)},
                                     {"sort", "updated"},
                                     {"direction", "desc"}});
  if (!items) return std::unexpected(std::move(items.error()));
  const auto matches = [&](const json& item) { return pr_head_matches(item, head_sha, branch); };
  // Each pass covers the whole list before the next begins, so an open pull request at the end
  // beats a merged one at the front. Within a pass the most recently updated wins, by the order
  // asked for above. The "+" turns the lambda into a function pointer, the type the other two
  // entries have.
  for (const auto& pass :
       {is_open, is_merged, +[](const json& item) { return item.is_object(); }}) {
    for (const json& item : *items) {
      if (pass(item) && matches(item)) return std::optional(read_pull_request(item));
    }
  }
  // The first request asked for heads under `owner`, which leaves out a fork's. Here only the
  // commit is compared, since a fork's branch may share its name, such as "main", with an
  // unrelated local one.
  auto open = github_get_all_pages(client, path, {{"state", "open"}});
  if (!open) return std::unexpected(std::move(open.error()));
  for (const json& item : *open) {
    if (json_optional_text(item, "/head/sha") == head_sha) {
      return std::optional(read_pull_request(item));
    }
  }
  return std::optional<PullRequest>();
}

}  // namespace vorlik::services
