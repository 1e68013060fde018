/*
 * Runs the pull request operations against a real repository and the fixture's server in GitHub's
 * place. The test class starts on an unpushed feature branch and registers routes that answer from
 * its own JSON members, so a test sets those members and then calls the operation. POST and PUT
 * bodies are kept for comparison, and request counts show what was not sent. Pushes land in the
 * local bare repository, where a test can look for the branch. The last test needs none of this
 * and checks the merge rules on plain JSON.
 */
#include "services/git/github_pulls.hpp"

#include <gtest/gtest.h>

#include "services/git/github_test_support.hpp"

namespace vorlik::services {
namespace {

// Describes a pull request with nothing in the way of a merge: not a draft, mergeable and in a
// "clean" state. Tests vary the number, state, branch and commit.
json pull_json(std::uint64_t number, const std::string& state, const std::string& ref,
               const std::string& sha) {
  return json{{"number", number},
              {"title", "PR"},
              {"html_url", "https://github.com/acme/tool/pull/" + std::to_string(number)},
              {"state", state},
              {"draft", false},
              {"merged_at", nullptr},
              {"mergeable", true},
              {"mergeable_state", "clean"},
              {"head", {{"ref", ref}, {"sha", sha}}},
              {"base", {{"ref", "main"}}}};
}

// A GitHub repository "acme/tool" whose pull-request list and details the test fills.
class GitHubPullsTest : public GitFixture {
 protected:
  // The handlers capture `this` and read the members when a request arrives, so values set after
  // construction are the ones served.
  GitHubPullsTest() {
    git(work, {"checkout", "-q", "-b", "feat/add-login_page"});
    commit_file(work, "login.txt", "login\n", "feat: login");
    github.routes().Get("/repos/acme/tool/pulls", [this](const auto&, auto& response) {
      response.set_content(listed.dump(), "application/json");
    });
    github.routes().Get("/repos/acme/tool", [this](const auto&, auto& response) {
      response.set_content(repository.dump(), "application/json");
    });
    github.routes().Get(R"(/repos/acme/tool/pulls/(\d+))", [this](const auto&, auto& response) {
      response.set_content(pull.dump(), "application/json");
    });
    // One run has a null conclusion and the other is finished a day later, which lets a test check
    // both the order of the checks and the text shown for a run without a conclusion.
    github.routes().Get(R"(/repos/acme/tool/commits/([0-9a-f]+)/check-runs)",
                        [](const auto&, auto& response) {
                          response.set_content(R"({"total_count":1,"check_runs":[
                              {"id":5,"name":"build","status":"completed","conclusion":null,
                               "started_at":"2026-01-01T00:00:00Z"},
                              {"id":6,"name":"lint","status":"completed","conclusion":"success",
                               "completed_at":"2026-01-02T00:00:00Z"}]})",
                                               "application/json");
                        });
    // Empty lists for the remaining detail requests, so that loading a view succeeds without
    // adding reviews, comments or statuses.
    for (const char* path :
         {R"(/repos/acme/tool/commits/([0-9a-f]+)/statuses)",
          R"(/repos/acme/tool/pulls/(\d+)/reviews)", R"(/repos/acme/tool/issues/(\d+)/comments)",
          R"(/repos/acme/tool/pulls/(\d+)/comments)"}) {
      github.routes().Get(path, [](const auto&, auto& response) {
        response.set_content("[]", "application/json");
      });
    }
    // Keeps the posted body and also replaces `pull`, because the details are read from the server
    // after creation and must then describe number 12 at the local head.
    github.routes().Post("/repos/acme/tool/pulls",
                         [this](const httplib::Request& request, auto& response) {
                           created = json::parse(request.body);
                           pull = pull_json(12, "open", "feat/add-login_page", head(work));
                           response.status = 201;
                           response.set_content(pull.dump(), "application/json");
                         });
    // The answer has no "message", so the merge result must read it as an empty string.
    github.routes().Put(R"(/repos/acme/tool/pulls/(\d+)/merge)",
                        [this](const httplib::Request& request, auto& response) {
                          merge_body = json::parse(request.body);
                          response.set_content(R"({"merged":true,"sha":"abc"})",
                                               "application/json");
                        });
    // Origin names GitHub, while git itself fetches and pushes to the local bare repository.
    git(work, {"config", "url." + origin + ".insteadOf", "https://github.com/acme/tool.git"});
    git(work, {"remote", "set-url", "origin", "https://github.com/acme/tool.git"});
    script_gh("out ghp_token\n");
  }

  std::size_t requests_to(std::string_view method) {
    std::size_t count = 0;
    for (const auto& request : github.requests()) count += request.method == method;
    return count;
  }

  // Empty by default: the branch has no pull request until a test adds one.
  json listed = json::array();
  // Only squash is enabled, so a rebase must be refused.
  json repository = {{"allow_squash_merge", true}};
  // Null until a test or the POST handler fills it.
  json pull;
  // Filled by the POST handler only.
  json created;
  json merge_body;
};

TEST_F(GitHubPullsTest, OpensAPullRequestTitledFromTheBranchWithTheBodyAsGiven) {
  // A template is put in place so the test can tell the two sources apart: the body passed is "",
  // and it must be sent as it is, not replaced by "tpl".
  std::filesystem::create_directories(std::filesystem::path(work) / ".github");
  std::ofstream(std::filesystem::path(work) / ".github" / "pull_request_template.md") << "tpl";
  auto view = create_pull_request(place(work), NewPullRequest{.body = ""});
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(created["title"], "Add login page");
  EXPECT_EQ(created["body"], "");
  EXPECT_EQ(created["head"], "feat/add-login_page");
  EXPECT_EQ(created["base"], "main");
  // The pushed branch in the bare repository points at the local commit, so the push did take
  // place.
  EXPECT_EQ(head(origin, "feat/add-login_page"), head(work));
  EXPECT_EQ(view->pull_request->number, 12u);
  ASSERT_EQ(view->checks.size(), 2u);
  // "lint", finished on 2 January, comes before "build", started on 1 January, although the server
  // lists them the other way round. With a null conclusion, "build" shows its status instead.
  EXPECT_EQ(view->checks[0].name, "lint");
  EXPECT_EQ(view->checks[1].details, "completed");
  EXPECT_EQ(view->merge->default_method, MergeMethod::squash);
  EXPECT_TRUE(view->merge->can_merge);
}

// Closed number 4 matches the branch by name, its sha "old" being no real commit. It is returned
// instead of opening another; the absent POST and the absent branch in the bare repository show
// that nothing was sent or pushed.
TEST_F(GitHubPullsTest, AnExistingPullRequestInAnyStateIsAnsweredWithoutAPush) {
  listed.push_back(pull_json(4, "closed", "feat/add-login_page", "old"));
  pull = listed[0];
  auto view = create_pull_request(place(work), NewPullRequest{});
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->pull_request->number, 4u);
  EXPECT_EQ(requests_to("POST"), 0u);
  EXPECT_EQ(git(origin, {"branch", "--list", "feat/add-login_page"}), "");
}

// The link leads out of the repository, so its target's text must not be returned. The
// whitespace-only template added afterwards is passed over as blank, and the search still ends
// with nothing.
TEST_F(GitHubPullsTest, ALinkedTemplateIsNotRead) {
  std::ofstream(scratch / "secret") << "private key";
  std::filesystem::create_symlink(scratch / "secret",
                                  std::filesystem::path(work) / "pull_request_template.md");
  EXPECT_EQ(read_pr_template(work), std::nullopt);
  std::ofstream(std::filesystem::path(work) / "PULL_REQUEST_TEMPLATE.md") << "\n \n";
  EXPECT_EQ(read_pr_template(work), std::nullopt);
}

// Walks the refusals in the order the code makes them, each call getting one step further than the
// last.
TEST_F(GitHubPullsTest, MergeChecksConfirmationHeadAndMethodBeforeThePut) {
  pull = pull_json(12, "open", "feat/add-login_page", "cafe");
  const auto merge = [&](bool confirm, MergeMethod method, std::string sha) {
    return merge_pull_request(place(work), MergeRequest{12, confirm, method, std::move(sha)});
  };
  EXPECT_EQ(merge(false, MergeMethod::squash, "cafe"),
            std::unexpected(AppError{400, "Merge confirmation is required"}));
  // Confirmation is checked before the snapshot is taken, so not even a read has gone out.
  EXPECT_EQ(github.requests().size(), 0u);
  EXPECT_EQ(merge(true, MergeMethod::squash, "  "),
            std::unexpected(AppError{400, "Expected head SHA is required"}));
  EXPECT_EQ(merge(true, MergeMethod::squash, "beef"),
            std::unexpected(AppError{409, "PR head changed; refresh before merging"}));
  EXPECT_EQ(merge(true, MergeMethod::rebase, "cafe"),
            std::unexpected(AppError{400, "rebase merge is disabled for this repository"}));
  // The blank sha, the changed head and the disabled method were all refused after reading, but
  // before any merge was sent.
  EXPECT_EQ(requests_to("PUT"), 0u);
  // The spaces are trimmed before the comparison, and the trimmed "cafe" is what the PUT carries.
  EXPECT_EQ(merge(true, MergeMethod::squash, " cafe "),
            (MergeResult{.merged = true, .message = "", .sha = "abc"}));
  EXPECT_EQ(merge_body, (json{{"merge_method", "squash"}, {"sha", "cafe"}}));
}

// Viewing is not an error here: an origin that is a local path gives a view without a pull request
// or merge data, whereas opening or merging would answer 400.
TEST_F(GitHubPullsTest, ANonGitHubOriginGivesTheEmptyViewWithoutARequest) {
  git(work, {"remote", "set-url", "origin", origin});
  auto view = current_pr_view(place(work), false);
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->pull_request, std::nullopt);
  EXPECT_EQ(view->merge, std::nullopt);
  EXPECT_EQ(github.requests().size(), 0u);
}

TEST(MergeReadiness, JoinsEveryBlockingReasonInOrder) {
  // The state "open" adds no reason, while the other three fields add one each, joined by "; ".
  // Squash is not enabled, so the default method becomes rebase.
  json draft = {{"state", "open"},
                {"draft", true},
                {"mergeable", false},
                {"mergeable_state", "dirty"},
                {"head", {{"sha", "s"}}}};
  const MergeReadiness readiness = merge_readiness(draft, json{{"allow_rebase_merge", true}});
  EXPECT_FALSE(readiness.can_merge);
  EXPECT_EQ(readiness.blocked_reason,
            "PR is a draft; PR has merge conflicts; GitHub merge state is dirty");
  EXPECT_EQ(readiness.default_method, MergeMethod::rebase);
  // A null pull request counts as not open, and a repository without any allow flags enables no
  // method.
  EXPECT_EQ(merge_readiness(json(nullptr), json::object()).blocked_reason,
            "PR is not open; No merge methods are enabled");
  // Nothing is left after the prefix, so the title is the branch name unchanged.
  EXPECT_EQ(title_from_branch("fix/"), "fix/");
}

}  // namespace
}  // namespace vorlik::services
