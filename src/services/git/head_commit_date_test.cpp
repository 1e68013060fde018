/*
 * Checks the date reader against git itself, in real repositories built under a scratch folder,
 * and the date formatter against fixed strings. The fixture's `git` helper both builds the
 * repositories and supplies the expected answer, with the committer date set through the
 * environment so that results don't depend on the clock.
 */
#include "services/git/head_commit_date.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "services/git/git_command.hpp"
#include "support/git_environment.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;

class HeadCommitDate : public ::testing::Test {
 protected:
  std::string git(const fs::path& repo, const std::vector<std::string>& arguments,
                  const std::string& committed_at = "1765858832 +0530") {
    Environment env = vorlik::testing::git_environment(scratch.path(), std::getenv("PATH"));
    // Commands that make no commit, such as `log`, are unaffected by this, so one helper serves
    // them all.
    env["GIT_COMMITTER_DATE"] = committed_at;
    auto ran = run_git(env, repo.native(), arguments, 20000);
    EXPECT_TRUE(ran) << ran.error().stderr_text;
    // Trimmed so that git's final newline doesn't spoil comparisons. A failed run is recorded but
    // doesn't stop the test, and yields an empty string.
    return ran ? std::string(trim(*ran)) : std::string();
  }
  fs::path make_repo(const std::string& name) {
    const fs::path repo = scratch / name;
    fs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    return repo;
  }
  std::string what_git_says(const fs::path& repo) {
    return git(repo, {"log", "-1", "--format=%cI"});
  }

  vorlik::testing::ScratchDir scratch;
};

// Each repository is read from its files and answered as git itself answers.
TEST_F(HeadCommitDate, ReadsWhatGitLogPrintsFromLooseAndPackedStores) {
  struct Step {
    std::vector<std::string> arguments;
    std::string committed_at = "1765858832 +0530";
  };
  const std::vector<Step> first = {{{"commit", "-q", "--allow-empty", "-m", "first"}}};
  // The steps of each case run in order in a new repository. `gc` moves the commits and the branch
  // out of their loose files, and `--detach` leaves a bare hash in HEAD, so the cases take
  // different paths through the reader.
  const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
      {"loose commit, loose branch", first},
      {"second commit west of Greenwich",
       {first[0], {{"commit", "-q", "--allow-empty", "-m", "second"}, "1765900000 -0800"}}},
      {"packed objects and packed refs",
       {{{"commit", "-q", "--allow-empty", "-m", "first"}, "1000000000 +0000"},
        {{"commit", "-q", "--allow-empty", "-m", "second"}, "1765900000 -0130"},
        {{"gc", "-q"}}}},
      {"detached head",
       {{{"commit", "-q", "--allow-empty", "-m", "first"}, "1765900000 +1400"},
        {{"checkout", "-q", "--detach"}}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    const fs::path repo = make_repo("repo" + std::to_string(i));
    for (const Step& step : cases[i].second) git(repo, step.arguments, step.committed_at);
    const std::string expected = what_git_says(repo);
    // Stops the test if git gave no date, as a comparison with an empty string would say nothing
    // useful.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(read_head_commit_date(repo / ".git"), expected);
  }
}

// What the files cannot answer is left to git: no commit yet, or a commit shown in another's
// place.
TEST_F(HeadCommitDate, LeavesToGitWhatTheFilesCannotAnswer) {
  const fs::path unborn = make_repo("unborn");
  EXPECT_EQ(read_head_commit_date(unborn / ".git"), std::nullopt);

  const fs::path replaced = make_repo("replaced");
  git(replaced, {"commit", "-q", "--allow-empty", "-m", "first"});
  const std::string first = git(replaced, {"rev-parse", "HEAD"});
  git(replaced, {"commit", "-q", "--allow-empty", "-m", "second"}, "1765900000 +0000");
  // HEAD is the second commit here, so git now shows it wherever the first is named. The reset
  // then puts HEAD back on the first, whose own stored date is no longer what `git log` prints.
  git(replaced, {"replace", first, "HEAD"});
  git(replaced, {"reset", "-q", "--hard", first});
  EXPECT_EQ(read_head_commit_date(replaced / ".git"), std::nullopt);

  // With no folder at all, packed-refs counts as empty and it is the read of HEAD that fails.
  EXPECT_EQ(read_head_commit_date(scratch / "no-such-repository" / ".git"), std::nullopt);
}

TEST(IsoDateFromGitDate, WritesTheCommittersOwnOffsetAndRefusesOtherForms) {
  // The -0800 case crosses midnight into the day before. "+0199" has the right shape but 99
  // minutes, and the newline case shows that a line end is accepted.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"0 +0000", "1970-01-01T00:00:00+00:00"},
      {"1765858832 +0530", "2025-12-16T09:50:32+05:30"},
      {"1765858832 -0800", "2025-12-15T20:20:32-08:00"},
      {"1765858832 +0100\n", "2025-12-16T05:20:32+01:00"},
      {"abc +0100", std::nullopt},
      {"1765858832 +01", std::nullopt},
      {"1765858832 0100", std::nullopt},
      {"1765858832 +0199", std::nullopt},
      {"1765858832", std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(iso_date_from_git_date(input), expected) << input;
  }
}

}  // namespace
}  // namespace vorlik::services
