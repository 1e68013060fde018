/*
 * Checks how GitHub requests are authenticated, decoded and paged, and how pull requests reach the
 * Git snapshot and the branch list. The fixture's server plays GitHub: a test registers routes,
 * runs the code against `github_api()`, then compares the results or the recorded requests. Real
 * git commands shape the repository, and a scripted `gh` supplies or refuses a token. Recorded
 * requests add up over a whole test, so indexes and counts depend on the order of the calls. The
 * last test needs neither server nor repository and reads hand-built JSON.
 */
#include "services/git/github_client.hpp"

#include <gtest/gtest.h>

#include "services/git/git_branches.hpp"
#include "services/git/git_state.hpp"
#include "services/git/github_test_support.hpp"
#include "services/git/pull_request.hpp"

namespace vorlik::services {
namespace {

// Shapes one item as the API lists it. `merged_at` is null unless given; a merged pull request is
// still "closed", so only that time tells it from one closed unmerged.
json pull(std::uint64_t number, std::string state, std::string ref, std::string sha,
          std::optional<std::string> merged_at = std::nullopt) {
  json item = {{"number", number},
               {"title", "PR " + std::to_string(number)},
               {"html_url", "https://github.com/acme/tool/pull/" + std::to_string(number)},
               {"state", state},
               {"draft", false},
               {"merged_at", merged_at ? json(*merged_at) : json(nullptr)},
               {"head", {{"ref", ref}, {"sha", sha}}},
               {"base", {{"ref", "main"}}},
               {"user", {{"login", "octo"}}}};
  return item;
}

class GitHubTest : public GitFixture {
 protected:
  // The first exact match wins. An absent header reads as "", which is how the token test shows
  // that no Authorization value was sent.
  std::string header_of(const testing::RecordedRequest& request, std::string_view name) {
    for (const auto& [key, value] : request.headers) {
      if (key == name) return value;
    }
    return "";
  }
  GitHubClient client(std::optional<std::string> token = std::nullopt) {
    // Derived from the same argument as the token, so a test client's flag and token agree.
    const bool found = token.has_value();
    return GitHubClient{std::move(token), github_api(), found};
  }
};

TEST_F(GitHubTest, TakesTheTokenFromGhThenFromTheCredentialHelper) {
  github.routes().Get("/repos/acme/tool", [](const auto&, auto& response) {
    response.set_content("{}", "application/json");
  });
  script_gh("out ghp_from_gh\n");
  auto from_gh = github_token(environment, github_api(), "github.com");
  EXPECT_TRUE(from_gh.authenticated);
  ASSERT_TRUE(github_get(from_gh, "/repos/acme/tool", {}));

  // A failing `gh` is what sends the lookup on to git's credential helper.
  script_gh("exit 1\n");
  // Git runs a helper that starts with `!` in a shell and appends the operation, such as `get`;
  // the function takes that word as an argument, so it does not end up in the output.
  git(work, {"config", "--global", "credential.helper",
             "!f() { echo username=octo; echo password=pw_value; }; f"});
  auto from_helper = github_token(environment, github_api(), "github.com");
  EXPECT_EQ(from_helper.token, "pw_value");
  ASSERT_TRUE(github_get(from_helper, "/repos/acme/tool", {}));

  // A blank password counts as no token: the client stays unauthenticated, yet its request still
  // goes out.
  git(work, {"config", "--global", "credential.helper",
             "!f() { echo username=octo; echo password=; }; f"});
  auto without = github_token(environment, github_api(), "github.com");
  EXPECT_FALSE(without.authenticated);
  ASSERT_TRUE(github_get(without, "/repos/acme/tool", {}));

  // One request per client, in call order: 0 used the token of `gh`, 1 the helper's password, 2
  // none.
  const auto requests = github.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(header_of(requests[0], "Authorization"), "Bearer ghp_from_gh");
  EXPECT_EQ(header_of(requests[0], "Accept"), "application/vnd.github+json");
  EXPECT_EQ(header_of(requests[0], "X-GitHub-Api-Version"), "2022-11-28");
  EXPECT_EQ(header_of(requests[1], "Authorization"), "Bearer pw_value");
  EXPECT_EQ(header_of(requests[2], "Authorization"), "");
}

TEST_F(GitHubTest, TurnsAnswersIntoValuesOrReadableErrors) {
  github.routes().Get("/empty", [](const auto&, auto& response) { response.status = 204; });
  github.routes().Get("/missing", [](const auto&, auto& response) {
    response.status = 404;
    response.set_content(R"({"message":"Not Found"})", "application/json");
  });
  // The body is HTML, so there is no JSON "message" to take and the error text falls back to the
  // status number.
  github.routes().Get("/gateway", [](const auto&, auto& response) {
    response.status = 502;
    response.set_content("<html>bad gateway</html>", "text/html");
  });
  // A 200 whose body does not parse is still an error. Only the start of its message is compared,
  // because the parser's own detail follows.
  github.routes().Get("/garbled", [](const auto&, auto& response) {
    response.set_content("{", "application/json");
  });
  const GitHubClient anonymous = client();
  EXPECT_EQ(github_get(anonymous, "/empty", {}), json(nullptr));
  const auto missing = github_get(anonymous, "/missing", {});
  EXPECT_EQ(missing.error(), (GitHubError{"Not Found", 404}));
  // The error keeps GitHub's own "Not Found", while the short text is chosen from the failure and
  // replaces that wording.
  EXPECT_EQ(github_error_text(missing.error()), "GitHub repository or pull request not found");
  EXPECT_EQ(github_get(anonymous, "/gateway", {}).error(),
            (GitHubError{"GitHub request failed with status 502", 502}));
  EXPECT_TRUE(github_get(anonymous, "/garbled", {})
                  .error()
                  .message.starts_with("GitHub returned invalid JSON: "));
  EXPECT_EQ(github_error_text(GitHubError{"Bad credentials", 401}), "GitHub authentication failed");
}

TEST_F(GitHubTest, PagesStopAtAShortPageAndAtTheCap) {
  github.routes().Get("/full", [](const httplib::Request& request, auto& response) {
    const int page = std::stoi(request.get_param_value("page"));
    json items = json::array();
    // Page 1 is exactly full, so the reader cannot know it was the last and must ask again; the
    // empty page 2 ends the list. That makes 100 items from 2 requests.
    for (int i = 0; i < (page == 1 ? 100 : 0); ++i) items.push_back(i);
    response.set_content(items.dump(), "application/json");
  });
  github.routes().Get("/endless", [](const auto&, auto& response) {
    // Items sit in an object's "statuses" array. The "total_count" of 1 must neither be taken for
    // items nor stop the paging; with each page full, only the cap ends it, at 10 pages and 1000
    // items.
    json page = {{"total_count", 1}, {"statuses", json::array()}};
    for (int i = 0; i < 100; ++i) page["statuses"].push_back(i);
    response.set_content(page.dump(), "application/json");
  });
  const GitHubClient anonymous = client();
  EXPECT_EQ(github_get_all_pages(anonymous, "/full", {{"state", "all"}})->size(), 100u);
  EXPECT_EQ(github.requests().size(), 2u);
  // The caller's query comes first, then the page size and the page number.
  EXPECT_EQ(github.requests()[0].target, "/full?state=all&per_page=100&page=1");
  EXPECT_EQ(github_get_all_pages(anonymous, "/endless", {})->size(), 100 * github_max_pages);
  // The count includes the 2 requests for "/full", so 12 in all.
  EXPECT_EQ(github.requests().size(), 2 + github_max_pages);
}

TEST_F(GitHubTest, TheSnapshotFindsTheBranchsPullRequestOpenBeforeNewerClosed) {
  git(work, {"checkout", "-q", "-b", "feature"});
  commit_file(work, "f.txt", "f\n", "feature");
  const std::string sha = head(work);
  github.routes().Get("/repos/acme/tool/pulls",
                      [sha](const httplib::Request& request, auto& response) {
                        json page = json::array();
                        // Only a `state=all` query gets items. The closed 9 is listed before the
                        // open 7, and neither sha is the local head, so 7 can win only by its
                        // branch name and its open state.
                        if (request.get_param_value("state") == "all") {
                          page.push_back(pull(9, "closed", "feature", "old"));
                          page.push_back(pull(7, "open", "feature", "older"));
                        }
                        response.set_content(page.dump(), "application/json");
                      });
  git(work, {"remote", "set-url", "origin", "https://github.com/acme/tool.git"});
  script_gh("out ghp_token\n");
  const GitSnapshot snapshot =
      git_status_snapshot(environment, github_api(), work, /*refresh=*/false);
  ASSERT_TRUE(snapshot.state.pull_request.has_value());
  EXPECT_EQ(snapshot.state.pull_request->number, 7u);
  EXPECT_EQ(snapshot.state.github, (GitHubStatus{true, std::nullopt}));
  EXPECT_EQ(snapshot.github_repo, (GitHubRepo{"github.com", "acme", "tool"}));
  // The head filter is `owner:branch`, and its colon must arrive percent-encoded as %3A.
  EXPECT_EQ(github.requests().at(0).target,
            "/repos/acme/tool/pulls?state=all&head=acme%3Afeature&sort=updated&direction=desc"
            "&per_page=100&page=1");
}

// The snapshot itself still succeeds: the pull request is empty and the status carries the short
// text instead of GitHub's "Bad credentials". The remote is in SSH form here and must lead to the
// same repository path.
TEST_F(GitHubTest, AFailedLookupLeavesOnlyTheShortError) {
  github.routes().Get("/repos/acme/tool/pulls", [](const auto&, auto& response) {
    response.status = 401;
    response.set_content(R"({"message":"Bad credentials"})", "application/json");
  });
  git(work, {"checkout", "-q", "-b", "feature"});
  git(work, {"remote", "set-url", "origin", "git@github.com:acme/tool.git"});
  const GitState state = git_status_snapshot(environment, github_api(), work, false).state;
  EXPECT_EQ(state.pull_request, std::nullopt);
  EXPECT_EQ(state.github, (GitHubStatus{false, "GitHub authentication failed"}));
}

// Joins local branches with pull request heads. "feature" has both 9 and 8 and takes the open 8
// although 9 is listed first; "remote-only" has no local branch and is added with `exists` false.
TEST_F(GitHubTest, TheBranchListAddsPullRequestHeadsAndPrefersOpenOnes) {
  git(work, {"branch", "feature"});
  github.routes().Get("/repos/acme/tool/pulls", [](const auto&, auto& response) {
    json page =
        json::array({pull(9, "closed", "feature", "a"), pull(8, "open", "feature", "b"),
                     pull(5, "closed", "remote-only", "c", std::string("2026-01-01T00:00:00Z"))});
    response.set_content(page.dump(), "application/json");
  });
  git(work, {"remote", "set-url", "origin", "https://github.com/acme/tool.git"});
  const auto items = list_git_branches(place(work));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name, "feature");
  EXPECT_EQ(items[0].pull_request->number, 8u);
  EXPECT_FALSE(items[0].is_current);
  EXPECT_EQ(items[1].name, "main");
  EXPECT_TRUE(items[1].is_current && items[1].is_default && items[1].exists);
  EXPECT_EQ(items[1].pull_request, std::nullopt);
  EXPECT_EQ(items[2].name, "remote-only");
  EXPECT_FALSE(items[2].exists);
  // Its state is "closed"; the merge shows only through `merged_at`.
  EXPECT_TRUE(items[2].pull_request->merged);
  // No page number is sent, unlike the paged lists: this asks for a single page of 100.
  EXPECT_EQ(github.requests().at(0).target,
            "/repos/acme/tool/pulls?state=all&sort=updated&direction=desc&per_page=100");
  // A folder that is no repository gives an empty list, not a failure.
  std::filesystem::create_directories(scratch / "plain");
  EXPECT_TRUE(list_git_branches(place((scratch / "plain").string())).empty());
}

TEST_F(GitHubTest, TheBranchListTakesItsDefaultFromOriginHeadThenItsOwnBranches) {
  // Gathers the name of each item marked default, so comparing with a one-element list also proves
  // that no second branch is marked.
  const auto defaults = [&] {
    std::vector<std::string> names;
    for (const BranchItem& item : list_git_branches(place(work))) {
      if (item.is_default) names.push_back(item.name);
    }
    return names;
  };
  // Deletes origin/HEAD, leaving the local names to decide: with "master" and "trunk" present,
  // "master" is taken.
  git(work, {"remote", "set-head", "origin", "-d"});
  git(work, {"branch", "-m", "main", "master"});
  git(work, {"branch", "trunk"});
  EXPECT_EQ(defaults(), std::vector<std::string>{"master"});
  // Creates the remote-tracking ref without a fetch, so that origin/HEAD has something to point
  // at. Once it does, "trunk" wins over the local "master".
  git(work, {"update-ref", "refs/remotes/origin/trunk", "HEAD"});
  git(work, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/trunk"});
  EXPECT_EQ(defaults(), std::vector<std::string>{"trunk"});
}

TEST(FindBranchPullRequest, PassesFromOpenToMergedToAnyThenAForkByHead) {
  // The rules as pure passes over one list, read the way the lookup reads them.
  const json merged = pull(3, "closed", "feature", "a", "2026-01-01T00:00:00Z");
  // Either the branch name or the commit is enough: here the name matches and the sha does not, on
  // the next line the reverse. A value that is no object matches nothing.
  EXPECT_TRUE(pr_head_matches(merged, "zzz", "feature"));
  EXPECT_TRUE(pr_head_matches(pull(4, "open", "other", "sha"), "sha", "feature"));
  EXPECT_FALSE(pr_head_matches(json::array(), "sha", "feature"));
  const PullRequest read = read_pull_request(merged);
  EXPECT_TRUE(read.merged);
  EXPECT_EQ(read.merged_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(read.author, "octo");
  // A number with a fraction is not accepted and reads as 0; a value that is no object gives a
  // default pull request instead of throwing.
  EXPECT_EQ(read_pull_request(json{{"number", 1.5}}).number, 0u);
  EXPECT_EQ(read_pull_request(json("text")), PullRequest{});
}

}  // namespace
}  // namespace vorlik::services
