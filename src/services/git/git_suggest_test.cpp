/*
 * Checks the commit message and pull request suggestions against real scratch repositories, with
 * the model's side replaced. A scripted model hands out queued replies and records each call in
 * the fixture, so a test can compare the answer as well as the prompts and choices that led to it.
 * The timeout test runs a fake sidecar process instead, and the last test takes the application's
 * own model.
 */
#include "services/git/git_suggest.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "services/afm.hpp"
#include "services/git/github_test_support.hpp"

namespace vorlik::services {
namespace {

// Owns copies of what the model was asked: generate receives views, which need not outlive the
// call, while tests read these afterwards.
struct ModelCall {
  std::string instructions;
  std::string prompt;
  std::optional<std::vector<std::string>> choices;
};

class GitSuggestTest : public GitFixture {
 protected:
  // A model that answers from `replies` in turn and records what it was asked.
  SuggestionModel scripted(std::vector<std::string> replies) {
    // Shared because std::function copies its target: each copy of the model must draw from the
    // same replies.
    auto queue = std::make_shared<std::vector<std::string>>(std::move(replies));
    return SuggestionModel{
        .available = [] { return true; },
        .generate = [this, queue](std::string_view instructions, std::string_view prompt,
                                  std::string_view, const auto& choices,
                                  std::stop_token) -> Result<std::string> {
          // One lock covers the record and the queue, so calls from different threads each take
          // one reply, and calls[i] goes with the i-th reply.
          std::lock_guard lock(mutex);
          calls.push_back({std::string(instructions), std::string(prompt), choices});
          // Running dry is a model failure, not a crash. The call is recorded first, so an
          // unexpected call shows in `calls` even when no reply was queued.
          if (queue->empty()) return fail(502, "no reply");
          std::string reply = queue->front();
          queue->erase(queue->begin());
          return reply;
        }};
  }

  // The fake sidecar, copied where this test writes its replies; its delay would hold the
  // availability probe too, so that is taken as given.
  SuggestionModel sidecar(std::string_view reply, int delay_seconds) {
    const auto folder = scratch / "afm";
    std::filesystem::create_directories(folder);
    // copy_file throws when the target exists, so a test can build this model once only.
    std::filesystem::copy_file(VORLIK_FAKE_AFM_SIDECAR, folder / "vorlik-afm");
    std::ofstream(folder / "generate.reply") << reply;
    if (delay_seconds > 0) std::ofstream(folder / "delay") << delay_seconds;
    const auto path = folder / "vorlik-afm";
    // The 300 ms bound keeps a timeout test short, while any whole second of delay still overruns
    // it.
    return SuggestionModel{
        .available = [] { return true; },
        .generate =
            [path](std::string_view instructions, std::string_view prompt, std::string_view guide,
                   const auto& choices, std::stop_token cancel) {
              return generate_with_afm_sidecar(path, instructions, prompt, guide, choices, cancel);
            },
        .bound = std::chrono::milliseconds(300)};
  }

  std::mutex mutex;
  std::vector<ModelCall> calls;
};

TEST_F(GitSuggestTest, TheHelpersCutAndCleanAsTheDialogNeeds) {
  // The limit counts the kept text only: the marker comes on top of the 4000 characters.
  EXPECT_EQ(cut_for_prompt(std::string(10000, 'x'), 4000),
            std::string(4000, 'x') + "\n\u2026[truncated]");
  EXPECT_EQ(cut_for_prompt("short", 4000), "short");
  // Blank lines are skipped and the quotes go, but the final full stop stays; removing that is
  // left to a later step.
  EXPECT_EQ(first_reply_line("\r\n  \n\"Add the login page.\"\nBecause…"), "Add the login page.");
  // A first line of nothing but quotes gives an empty reply; the search does not move on to the
  // later text.
  EXPECT_EQ(first_reply_line("\"\"\nlater text"), "");
  EXPECT_EQ(cut_title("Add the login page.!", 65), "Add the login page");
  // The limit of 65 falls among the b's, so the cut goes back to the space after the 40 a's. The
  // next case has no space to go back to and is cut at exactly 65.
  EXPECT_EQ(cut_title(std::string(40, 'a') + " " + std::string(40, 'b'), 65), std::string(40, 'a'));
  EXPECT_EQ(cut_title(std::string(70, 'w'), 65), std::string(65, 'w'));
  // A subject passes with a lower-case type, an optional scope and "!", then a colon and a space.
  // Each failing row breaks one part of that.
  for (const auto& [subject, passes] :
       std::vector<std::pair<std::string, bool>>{{"fix: typo", true},
                                                 {"feat(ui)!: new look", true},
                                                 {"Add a thing", false},
                                                 {"chore:nospace", false},
                                                 {"Fix: capital", false},
                                                 {": empty", false}}) {
    EXPECT_EQ(looks_conventional(subject), passes) << subject;
  }
}

TEST_F(GitSuggestTest, ACommitMessageTakesATypeWhenHalfTheSubjectsCarryOne) {
  commit_file(work, "b.txt", "b\n", "fix: typo");
  commit_file(work, "c.txt", "c\n", "feat(ui)!: new look");
  commit_file(work, "d.txt", "d\n", "chore:nospace");
  // Leaves a tracked file changed by one very long line, so that the diff overruns the prompt's
  // limit and the truncation marker can be checked.
  std::ofstream(std::filesystem::path(work) / "b.txt") << std::string(10000, 'z') << "\n";
  // Four subjects: these and the capitalised "first"; two pass.
  const auto message =
      suggest_commit(place(work), scripted({"\n\"Add the login page.\"\nIt adds a page.", "feat"}));
  ASSERT_TRUE(message) << message.error().message;
  // The first reply's opening line gives the subject, the second reply the type. Joining them
  // lowers the first letter and drops the final full stop.
  EXPECT_EQ(*message, "feat: add the login page");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].choices->front(), "feat");
  EXPECT_TRUE(calls[0].prompt.starts_with("Changed files (git status):\nM b.txt\n\nDiff stat:\n"))
      << calls[0].prompt;
  EXPECT_TRUE(calls[0].prompt.ends_with("\n\u2026[truncated]"));
}

TEST_F(GitSuggestTest, ACleanTreeIsRefusedWithoutAskingTheModel) {
  EXPECT_EQ(suggest_commit(place(work), scripted({})),
            std::unexpected(AppError{400, "No local changes to describe"}));
  EXPECT_TRUE(calls.empty());
}

TEST_F(GitSuggestTest, PullRequestTextsNeedAFeatureBranchWithWork) {
  // The work clone starts on main, the default branch, which is refused before its commits matter.
  EXPECT_EQ(suggest_pr(place(work), scripted({})).error().message,
            "Create a feature branch before describing a PR");
  // The new branch starts at main's own commit, so there is nothing yet to describe.
  git(work, {"checkout", "-q", "-b", "feat/login"});
  EXPECT_EQ(suggest_pr(place(work), scripted({})).error().message,
            "No commits or changes on this branch to describe");
  commit_file(work, "login.txt", "login\n", "feat: add login");
  const auto suggestion =
      suggest_pr(place(work), scripted({"`Add login`\nmore", "  A body.\n- login  "}));
  ASSERT_TRUE(suggestion) << suggestion.error().message;
  // The title is the first line without its backticks; the body is trimmed at its ends only and
  // keeps its inner line break.
  EXPECT_EQ(*suggestion, (PrSuggestion{"Add login", "A body.\n- login"}));
  // The two refusals above must not have reached the model, or the first recorded call would be
  // theirs.
  EXPECT_TRUE(calls[0].prompt.starts_with(
      "Branch: feat/login (target: main)\n\nCommits on this branch:\n- feat: add login\n\n"));
  git(work, {"checkout", "-q", "--detach"});
  EXPECT_EQ(suggest_pr(place(work), scripted({})).error().message, "Checkout a branch first");
}

TEST_F(GitSuggestTest, ASlowSidecarTimesOutInEachCommandsWords) {
  std::ofstream(std::filesystem::path(work) / "a.txt") << "changed\n";
  const SuggestionModel slow = sidecar(R"({"text":"Add things"})", 5);
  EXPECT_EQ(suggest_commit(place(work), slow),
            std::unexpected(AppError{500, "Suggestion failed: afm timeout"}));
  git(work, {"checkout", "-q", "-b", "feat/x"});
  // Committing gives the branch work of its own, so suggest_pr passes its refusals and reaches the
  // slow model.
  git(work, {"commit", "-q", "-am", "x"});
  EXPECT_EQ(suggest_pr(place(work), slow), std::unexpected(AppError{500, "Suggestion timed out"}));
}

TEST_F(GitSuggestTest, TheRealSidecarOnThisSystemIsUnavailable) {
  // A local change rules out the clean-tree refusal, so the answer can only come from the
  // availability check.
  std::ofstream(std::filesystem::path(work) / "a.txt") << "changed\n";
  EXPECT_EQ(suggest_commit(place(work), on_device_model()),
            std::unexpected(AppError{400, "Apple Intelligence is not available on this system"}));
}

}  // namespace
}  // namespace vorlik::services
