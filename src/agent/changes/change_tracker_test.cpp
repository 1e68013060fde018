/*
 * Runs the change tracker end to end: a test takes a baseline of a scratch folder, edits files as
 * a run would, lets the tracker record, and reads the rows back from a test database. A folder
 * where `git init` was run is compared through git status and commit contents, any other through
 * file stamps and the files that tool calls named. Failing or hanging git is played by a shell
 * script placed first on the tracker's PATH. The last tests exercise the two building blocks
 * directly, the tree scan and the file snapshots with their fingerprints.
 */
#include "agent/changes/change_tracker.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "agent/engine/engine_test_support.hpp"
#include "core/process_runner.hpp"
#include "db/query.hpp"
#include "db/repos/thread_changes.hpp"
#include "support/git_environment.hpp"
#include "support/hostile_repo.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::agent {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;

// The stream is a temporary, so it is flushed and closed when the statement ends and the content
// is on disk before the next step looks at it. An existing file is replaced whole.
void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The set-up creates a plain folder and no repository. A test that wants git mode must call `git
// init` itself before taking its baseline; one that does not gets the non-git mode.
class ChangeTrackerTest : public ::testing::Test {
 protected:
  // As the application does: a git that quits before reading its input fails a write, not us.
  static void SetUpTestSuite() { ignore_sigpipe(); }

  void SetUp() override {
    environment = vorlik::testing::git_environment(scratch.path());
    repo = scratch / "repo";
    std::filesystem::create_directories(repo);
  }

  // `-C` goes in front of the command, so git works in the test's repository while the test
  // process keeps its own current directory.
  void git(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-C", repo.string()});
    auto result =
        run_process(environment, std::nullopt, std::nullopt, "git", arguments, 10000, 1 << 20);
    ASSERT_TRUE(result.has_value()) << result.error().message;
  }

  // `-A` also stages deletions and untracked files, so the work tree is clean afterwards, and
  // later content of these paths is measured against this commit.
  void commit_all() {
    git({"add", "-A"});
    git({"commit", "-q", "-m", "files"});
  }

  // The environment is passed by value. A wrapper git must therefore be put on its PATH before
  // this call; later changes to the fixture's `environment` do not reach the tracker.
  std::shared_ptr<ChangeTracker> baseline(const std::filesystem::path& root,
                                          ChangeTrackerOptions options = {}) {
    return capture_change_baseline(std::string(testing::kThreadId), "run-1", root, db, environment,
                                   options);
  }

  // Returns the rows of all runs in path order, which is what lets the tests address them by
  // index. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value.
  std::vector<db::ThreadChange> rows() {
    auto listed = db::query_list(*db, "SELECT * FROM thread_changes ORDER BY file_path",
                                 db::read_thread_change_row);
    EXPECT_TRUE(listed) << listed.error().message;
    return listed.value_or(std::vector<db::ThreadChange>{});
  }

  vorlik::testing::ScratchDir scratch;
  Environment environment;
  std::filesystem::path repo;
  std::shared_ptr<db::Db> db = testing::thread_database();
};

// Matches path and status alone; contents and flags are checked separately by row index.
auto change(std::string path, std::string status) {
  return ::testing::AllOf(Field(&db::ThreadChange::file_path, path),
                          Field(&db::ThreadChange::change_status, status));
}

// "dirty.txt" and "reverted.txt" both start out with uncommitted edits. The first is left alone,
// so its status code and fingerprint stay equal and it gets no row. The second goes back to the
// committed text and drops out of git's status, yet it is a change of this run against the
// captured snapshot.
TEST_F(ChangeTrackerTest, GitModeRecordsWhatTheRunChangedWithItsCommittedContent) {
  git({"init", "-q", "-b", "main"});
  write_file(repo / "edited.txt", "before\n");
  write_file(repo / "deleted.txt", "doomed\n");
  write_file(repo / "dirty.txt", "committed\n");
  write_file(repo / "reverted.txt", "committed\n");
  write_file(repo / "image.bin", std::string("\0\1\2", 3));
  commit_all();
  write_file(repo / "dirty.txt", "dirty before the run\n");
  write_file(repo / "reverted.txt", "dirty before the run\n");

  auto tracker = baseline(repo);
  ASSERT_TRUE(std::holds_alternative<GitBaseline>(tracker->state.baseline));
  write_file(repo / "edited.txt", "after\n");
  write_file(repo / "added.txt", "new\n");
  std::filesystem::remove(repo / "deleted.txt");
  write_file(repo / "reverted.txt", "committed\n");
  write_file(repo / "image.bin", std::string("\0\1\3", 3));
  record_run_changes(*tracker);
  // The first call takes the state out and marks it finished, so the second returns at once and
  // adds no rows.
  record_run_changes(*tracker);

  const auto changes = rows();
  ASSERT_THAT(changes,
              ElementsAre(change("added.txt", "added"), change("deleted.txt", "deleted"),
                          change("edited.txt", "modified"), change("image.bin", "modified"),
                          change("reverted.txt", "modified")));
  EXPECT_TRUE(changes[0].before_missing);
  EXPECT_EQ(changes[0].before_content, std::nullopt);
  EXPECT_EQ(changes[0].after_content, "new\n");
  EXPECT_EQ(changes[1].before_content, "doomed\n");
  EXPECT_EQ(changes[1].after_content, std::nullopt);
  EXPECT_EQ(changes[2].before_content, "before\n");
  EXPECT_EQ(changes[2].after_content, "after\n");
  EXPECT_FALSE(changes[2].before_missing);
  EXPECT_TRUE(changes[3].binary);
  // A binary file has an empty text, not an absent one; an absent text is what the deleted file
  // above has.
  EXPECT_EQ(changes[3].after_content, "");
  // The before-content is what the user had on disk when the run began, not what the commit holds.
  EXPECT_EQ(changes[4].before_content, "dirty before the run\n");
  EXPECT_EQ(changes[4].run_id, "run-1");
}

// Rows are written in batches beside the reading of the next files: every one is written, with
// its own content, by the time the recording returns.
TEST_F(ChangeTrackerTest, ARunThatChangedThousandsOfFilesHasEveryRowWhenTheRecordingReturns) {
  git({"init", "-q", "-b", "main"});
  write_file(repo / "kept.txt", "before\n");
  commit_all();
  auto tracker = baseline(repo);
  // With "kept.txt" this makes 2346 rows. A batch is sent at 1000 rows, so two full batches go out
  // while files are still being read and the last 346 are written by the final flush.
  constexpr int kAdded = 2345;
  for (int i = 0; i < kAdded; ++i) {
    write_file(repo / "new" / ("file" + std::to_string(i) + ".txt"), std::to_string(i));
  }
  write_file(repo / "kept.txt", "after\n");
  record_run_changes(*tracker);

  const auto changes = rows();
  ASSERT_EQ(changes.size(), static_cast<std::size_t>(kAdded + 1));
  // Paths sort as text, not by number: "file999.txt" comes after "file2344.txt", and also after
  // "file99.txt" because "9" sorts above ".".
  EXPECT_THAT(changes.back(), change("new/file999.txt", "added"));
  EXPECT_EQ(changes.back().after_content, "999");
  EXPECT_THAT(changes.front(), change("kept.txt", "modified"));
  EXPECT_EQ(changes.front().before_content, "before\n");
  // The texts are all different by construction, so a row that carried another file's content, or
  // was written twice, would make the set smaller than the list.
  std::set<std::string> contents;
  for (const auto& row : changes) contents.insert(row.after_content.value_or(""));
  EXPECT_EQ(contents.size(), changes.size());
}

TEST_F(ChangeTrackerTest, PathsListedOnlyAsUntrackedButInTheBaselineCommitKeepItsContent) {
  git({"init", "-q", "-b", "main"});
  write_file(repo / "unindexed.txt", "in the commit\n");
  write_file(repo / "other.txt", "x\n");
  commit_all();
  {
    auto tracker = baseline(repo);
    git({"rm", "-q", "--cached", "unindexed.txt"});  // listed as deleted and as untracked
    record_run_changes(*tracker);
  }
  git({"commit", "-q", "-m", "drop from the index"});
  git({"add", "unindexed.txt"});
  git({"commit", "-q", "-m", "back"});
  {
    auto tracker = baseline(repo);
    // The run id is read when a row is built, not when the baseline is taken, so setting it here
    // still labels this run's rows.
    tracker->run_id = "run-2";
    // The run commits the removal: only "??" remains, but HEAD has moved.
    git({"rm", "-q", "--cached", "unindexed.txt"});
    git({"commit", "-q", "-m", "drop again"});
    record_run_changes(*tracker);
  }
  const auto changes = rows();
  ASSERT_EQ(changes.size(), 2u);
  for (const auto& row : changes) {
    EXPECT_EQ(row.file_path, "unindexed.txt");
    EXPECT_EQ(row.before_content, "in the commit\n") << row.run_id.value_or("");
    EXPECT_FALSE(row.before_missing);
  }
}

TEST_F(ChangeTrackerTest, ChangesBeyondTheKeptTextStillCount) {
  git({"init", "-q", "-b", "main"});
  // The edit below changes the last byte, which is past the kept text, so both stored texts are
  // identical. The change is seen all the same, because the file was absent from the status at the
  // baseline and is listed as modified afterwards.
  const std::string large(kSnapshotTextBytes + 10, 'a');
  write_file(repo / "large.txt", large);
  commit_all();
  auto tracker = baseline(repo);
  write_file(repo / "large.txt", large.substr(0, large.size() - 1) + "b");
  record_run_changes(*tracker);

  const auto changes = rows();
  ASSERT_THAT(changes, ElementsAre(change("large.txt", "modified")));
  EXPECT_TRUE(changes[0].truncated);
  EXPECT_EQ(changes[0].before_content->size(), kSnapshotTextBytes);
}

TEST_F(ChangeTrackerTest, RepositoryWithoutCommitsHasNoCommittedContent) {
  git({"init", "-q", "-b", "main"});
  auto tracker = baseline(repo);
  // Without a commit HEAD cannot be resolved, and the baseline is still a git one. The shortcut
  // for untracked paths needs a known HEAD, so the new file's before-state comes from the commit
  // lookup, which must report it as missing when there is no commit.
  EXPECT_EQ(std::get<GitBaseline>(tracker->state.baseline).head, std::nullopt);
  write_file(repo / "first.txt", "x");
  record_run_changes(*tracker);
  ASSERT_THAT(rows(), ElementsAre(change("first.txt", "added")));
  EXPECT_TRUE(rows()[0].before_missing);
}

// The root has no `.git` of its own, so the baseline asks git for the prefix, here "app/". It is
// cut from the status paths and needed again to find the old content, since the commit knows the
// file as "app/main.c". "top.txt" changes too but lies outside the root.
TEST_F(ChangeTrackerTest, SubFolderOfAWorkTreeRecordsOnlyItsOwnFilesRelativeToIt) {
  git({"init", "-q", "-b", "main"});
  write_file(repo / "top.txt", "top\n");
  write_file(repo / "app" / "main.c", "int main;\n");
  commit_all();
  auto tracker = baseline(repo / "app");
  ASSERT_TRUE(std::holds_alternative<GitBaseline>(tracker->state.baseline));
  write_file(repo / "top.txt", "changed\n");
  write_file(repo / "app" / "main.c", "int main(void);\n");
  write_file(repo / "app" / "lib" / "new.c", "new\n");
  record_run_changes(*tracker);

  const auto changes = rows();
  ASSERT_THAT(changes, ElementsAre(change("lib/new.c", "added"), change("main.c", "modified")));
  EXPECT_EQ(changes[1].before_content, "int main;\n");
}

TEST_F(ChangeTrackerTest, FailedAfterStatusRecordsNothing) {
  git({"init", "-q", "-b", "main"});
  write_file(repo / "dirty.txt", "committed\n");
  commit_all();
  write_file(repo / "dirty.txt", "dirty\n");
  auto tracker = baseline(repo);
  // Changed on the tracker's own copy after the baseline succeeded, so git can no longer be found
  // for the second status alone. Were that failure read as an empty status, "dirty.txt" would seem
  // to have gone from " M" to clean and get a row.
  tracker->git.invocation->environment["PATH"] = "/nowhere";
  ::testing::internal::CaptureStderr();
  record_run_changes(*tracker);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(rows(), IsEmpty());
  EXPECT_EQ(log, "[changeTracker] git status failed after the run; file changes not recorded\n");
}

// Puts a git on the tracker's PATH that runs `body` for the git command `command`, and the real
// git (under the environment's PATH) for everything else, after noting how it was called.
void wrap_git(const std::filesystem::path& bin, Environment& environment,
              const std::filesystem::path& calls, std::string_view body,
              std::string_view command = "status") {
  // The spaces around `$*` let the command match as a whole word in any position. A body of ":"
  // falls through to the real git, "exit 1" ends the script before it, and "sleep 600 & wait"
  // holds the call until the tracker's timeout. The script gets the old PATH for its `exec`; with
  // the new one it would find and start itself again.
  write_file(bin / "git", fmt::format("#!/bin/sh\n"
                                      "echo \"locks=$GIT_OPTIONAL_LOCKS $*\" >> '{}'\n"
                                      "case \" $* \" in *\" {} \"*) {} ;; esac\n"
                                      "PATH='{}' exec git \"$@\"\n",
                                      calls.string(), command, body, environment["PATH"]));
  std::filesystem::permissions(bin / "git", std::filesystem::perms::owner_all);
  // Must follow the writing of the script, which embeds the PATH as it was before this line.
  environment["PATH"] = bin.string() + ":" + environment["PATH"];
}

// Committed contents come from one batch git; should it fail or hang, each path is shown alone.
TEST_F(ChangeTrackerTest, CommittedContentOfNestedPathsSurvivesABatchGitThatFailsOrHangs) {
  git({"init", "-q", "-b", "main"});
  // Kept in sorted order, so that index `i` below is also the position of the row in a listing
  // ordered by path.
  const std::vector<std::string> paths = {"a/b/deep.txt", "a/mid.txt", "top.txt", "z/last.txt"};
  for (const auto& path : paths) write_file(repo / path, "committed " + path + "\n");
  commit_all();
  int run = 0;
  // The first pass lets the batch git answer and serves as the reference. In the other two it
  // quits at once or hangs for the 1500 ms limit, and the same contents must still arrive.
  for (const std::string_view batch : {":", "exit 1", "sleep 600 & wait"}) {
    SCOPED_TRACE(batch);
    // A fresh copy for each pass. Wrapping an already wrapped environment would leave the
    // wrapper's own folder in the PATH it hands to `exec`, and it would call itself without end.
    Environment wrapped = environment;
    wrap_git(scratch / "bin", wrapped, scratch / "calls", batch, "cat-file");
    auto tracker =
        capture_change_baseline(std::string(testing::kThreadId), "run-" + std::to_string(++run),
                                repo, db, wrapped, ChangeTrackerOptions{.git_timeout = 1500ms});
    for (const auto& path : paths) write_file(repo / path, "changed\n");
    record_run_changes(*tracker);
    // The rows of the earlier passes are still in the table, so the listing is narrowed to this
    // run.
    auto listed =
        db::query_list(*db, "SELECT * FROM thread_changes WHERE run_id = ?1 ORDER BY file_path",
                       db::read_thread_change_row, tracker->run_id);
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_EQ(listed->size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ((*listed)[i].file_path, paths[i]);
      EXPECT_EQ((*listed)[i].before_content, "committed " + paths[i] + "\n");
    }
    // Restores the committed texts. The next baseline then finds a clean tree, and the
    // before-contents again have to come from the commit and not from snapshots.
    git({"checkout", "-q", "--", "."});
  }
}

TEST_F(ChangeTrackerTest, BaselineStatusThatFailsOrHangsRecordsNothingForTheRun) {
  git({"init", "-q", "-b", "main"});
  write_file(repo / "dirty.txt", "committed\n");
  commit_all();
  write_file(repo / "dirty.txt", "the user's own edit\n");
  // The wrapper affects `status` alone, so the other question, for HEAD, is still answered. A
  // folder known to be a work tree must end up with the unknown baseline and not fall back to the
  // non-git scan, which would report "added.txt".
  for (const std::string_view status : {"exit 1", "sleep 600 & wait"}) {
    SCOPED_TRACE(status);
    Environment wrapped = environment;
    wrap_git(scratch / "bin", wrapped, scratch / "calls", status);
    ::testing::internal::CaptureStderr();
    auto tracker = capture_change_baseline(std::string(testing::kThreadId), "run-1", repo, db,
                                           wrapped, ChangeTrackerOptions{.git_timeout = 1500ms});
    EXPECT_TRUE(std::holds_alternative<UnknownBaseline>(tracker->state.baseline));
    // The after-run status would succeed.
    tracker->git.invocation->environment["PATH"] = environment.at("PATH");
    write_file(repo / "added.txt", "new\n");
    observe_tool_use(*tracker, "Write", json{{"path", "added.txt"}});
    record_run_changes(*tracker);
    // The captured output spans both calls, so this also shows that the recording adds no message
    // of its own.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[changeTracker] git status failed before the run; file changes not recorded\n");
    EXPECT_THAT(rows(), IsEmpty());
    std::filesystem::remove(repo / "added.txt");
  }
}

TEST_F(ChangeTrackerTest, GitRunsWithoutOptionalLocks) {
  git({"init", "-q", "-b", "main"});
  write_file(repo / "a.txt", "a\n");
  commit_all();
  const auto calls = scratch / "calls";
  // Done after the set-up commands, so the log holds the tracker's calls and none of the test's
  // own.
  wrap_git(scratch / "bin", environment, calls, ":");
  auto tracker = baseline(repo);
  write_file(repo / "a.txt", "b\n");
  record_run_changes(*tracker);
  EXPECT_THAT(rows(), ElementsAre(change("a.txt", "modified")));

  std::ifstream logged(calls);
  std::vector<std::string> lines;
  for (std::string line; std::getline(logged, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);  // HEAD, the status before and the status after
  // With GIT_OPTIONAL_LOCKS=0 a status does not write a refreshed index back, so it takes no index
  // lock that a git command of the user could run into. The "-c " shows that configuration
  // overrides come before the subcommand.
  for (const auto& line : lines) EXPECT_TRUE(line.starts_with("locks=0 -c ")) << line;
}

TEST_F(ChangeTrackerTest, ARepositorysOwnConfigRunsNothingDuringATrackerPass) {
  const vorlik::testing::HostileRepo hostile(repo, scratch / "markers", environment);
  auto tracker = baseline(repo);
  write_file(repo / "b.txt", "new\n");
  record_run_changes(*tracker);
  // The row proves that both git passes really ran. Without it, the absence of markers could also
  // mean that git had failed early.
  EXPECT_THAT(rows(), ElementsAre(change("b.txt", "added")));
  EXPECT_THAT(hostile.markers(), IsEmpty());
}

// A process that is gone or only waits to be reaped.
bool is_gone(pid_t pid) {
  // Signal 0 delivers nothing and just tests whether the process exists. A process that has ended
  // but is not yet reaped still exists, hence the look at its state below.
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  // The line starts with pid, name in parentheses and state. Reading by words works for names
  // without spaces, as "sh" and "sleep" are. If the file vanishes in between, the state stays
  // empty and the caller's next attempt settles it.
  std::string pid_text, name, state;
  stat >> pid_text >> name >> state;
  return state == "Z";
}

TEST_F(ChangeTrackerTest, HangingGitFallsBackToNonGitModeAndLeavesNoProcess) {
  const auto bin = scratch / "bin";
  const auto pids = scratch / "pids";
  // The script notes its own pid and that of a child it leaves in the background, so the test can
  // tell whether the timeout ended the whole group or just the process that was started.
  write_file(bin / "git", "#!/bin/sh\necho $$ >> '" + pids.string() +
                              "'\nsleep 600 &\necho $! >> '" + pids.string() + "'\nwait\n");
  std::filesystem::permissions(bin / "git", std::filesystem::perms::owner_all);
  environment["PATH"] = bin.string() + ":/usr/bin:/bin";
  write_file(repo / "a.txt", "a");

  auto tracker = baseline(repo, ChangeTrackerOptions{.git_timeout = 300ms});
  // The folder has no `.git`, so the first git call asks whether it is in a work tree at all. No
  // answer in time counts as "no", which leads to the scan and not to the unknown baseline.
  ASSERT_TRUE(std::holds_alternative<NonGitBaseline>(tracker->state.baseline));
  EXPECT_EQ(std::get<NonGitBaseline>(tracker->state.baseline).files.size(), 1u);

  std::ifstream listed(pids);
  std::vector<pid_t> started;
  for (pid_t pid; listed >> pid;) started.push_back(pid);
  // Two pids mean a single git was started: after one timeout the baseline asks nothing further.
  ASSERT_EQ(started.size(), 2u);
  // Allows up to 100 waits of 20 ms, two seconds for each process, and stops as soon as it is
  // gone.
  for (pid_t pid : started) {
    // The orphaned sleep is reaped by whoever adopted it; give that a moment.
    for (int i = 0; i < 100 && !is_gone(pid); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(is_gone(pid)) << pid;
  }
}

TEST_F(ChangeTrackerTest, NonGitModeComparesToolTouchedFilesByContentAndTheRestByMetadata) {
  write_file(repo / "edited.txt", "before\n");
  // The files compared by metadata change in length as well, here from 6 to 14 bytes. The stamps
  // therefore differ even if both writes fall on the same modification time.
  write_file(repo / "resized.txt", "short\n");
  write_file(repo / "deleted.txt", "doomed\n");
  write_file(repo / "same.txt", "same\n");
  write_file(repo / "written_early.txt", "before\n");
  write_file(repo / "node_modules" / "dep.js", "ignored\n");
  auto tracker = baseline(repo);
  ASSERT_TRUE(std::holds_alternative<NonGitBaseline>(tracker->state.baseline));

  // Observed before the write, as in the normal order of events, so the old text is captured. This
  // makes it the one row below with a before-content.
  observe_tool_use(*tracker, "Edit", json{{"file_path", (repo / "edited.txt").string()}});
  write_file(repo / "edited.txt", "after\n");
  write_file(repo / "resized.txt", "a longer text\n");
  std::filesystem::remove(repo / "deleted.txt");
  write_file(repo / "added.txt", "new\n");
  write_file(repo / "node_modules" / "dep.js", "changed but ignored\n");
  // Naming a file is not a change: its fingerprint stays equal and so does its stamp, so it gets
  // no row.
  observe_tool_use(*tracker, "read_file", json{{"path", "same.txt"}});
  // The tool use is seen only after the write: its content looks unchanged since then.
  write_file(repo / "written_early.txt", "after, and longer\n");
  observe_tool_use(*tracker, "Write", json{{"path", "written_early.txt"}});
  record_run_changes(*tracker);

  const auto changes = rows();
  ASSERT_THAT(changes,
              ElementsAre(change("added.txt", "added"), change("deleted.txt", "deleted"),
                          change("edited.txt", "modified"), change("resized.txt", "modified"),
                          change("written_early.txt", "modified")));
  EXPECT_EQ(changes[2].before_content, "before\n");
  EXPECT_FALSE(changes[2].before_missing);
  // These rows come from comparing stamps, which hold no text. The before-state is therefore
  // marked missing even where the status says "modified" or "deleted".
  for (std::size_t i : {0, 1, 3, 4}) {
    EXPECT_TRUE(changes[i].before_missing) << changes[i].file_path;
    EXPECT_EQ(changes[i].before_content, std::nullopt);
  }
  EXPECT_EQ(changes[3].after_content, "a longer text\n");
}

TEST(TreeStamps, ScanStopsAtTheCapAndSkipsLinksAndBuildFolders) {
  vorlik::testing::ScratchDir scratch;
  for (int i = 0; i < 6; ++i) write_file(scratch / ("f" + std::to_string(i)), "x");
  std::filesystem::create_symlink(scratch / "f0", scratch / "link");
  write_file(scratch / "dist" / "bundle.js", "x");
  write_file(scratch / "src" / "deep" / "a.c", "abc");

  auto all = scan_tree_stamps(scratch.path());
  EXPECT_FALSE(all.capped);
  // The six "f" files and "src/deep/a.c"; the link and the file under "dist" are left out.
  EXPECT_EQ(all.files.size(), 7u);
  EXPECT_EQ(all.files.at("src/deep/a.c").size, 3u);
  // Tells milliseconds from seconds: a present-day time in seconds is about 1.7e9, far below this
  // bound.
  EXPECT_GT(all.files.at("f0").modified_ms, 1e12);

  auto capped = scan_tree_stamps(scratch.path(), 5);
  EXPECT_TRUE(capped.capped);
  EXPECT_EQ(capped.files.size(), 5u);
  // A cap equal to the number of files is not reported as reached; it takes one file more than the
  // cap.
  EXPECT_FALSE(scan_tree_stamps(scratch.path(), 7).capped);
}

TEST(FileSnapshot, FlagsTextAndFingerprints) {
  const FileSnapshot text = snapshot_from_bytes("h\xC3\xA9llo");
  EXPECT_EQ(text.text, "h\xC3\xA9llo");
  EXPECT_FALSE(text.binary || text.truncated || text.missing);
  EXPECT_EQ(text.fingerprint.size(), 64u);

  const FileSnapshot binary = snapshot_from_bytes(std::string("a\0b", 3));
  EXPECT_TRUE(binary.binary);
  EXPECT_EQ(binary.text, "");
  // The two inputs differ after the NUL and both have an empty text, so the fingerprint has to
  // cover the raw bytes.
  EXPECT_NE(binary.fingerprint, snapshot_from_bytes(std::string("a\0c", 3)).fingerprint);
  // If these were equal, a tool that creates an empty file would seem to have changed nothing.
  EXPECT_NE(snapshot_from_bytes("").fingerprint, missing_snapshot().fingerprint);

  // A character cut at the limit decodes to one replacement character.
  std::string cut(kSnapshotTextBytes - 1, 'a');
  // The text is now one byte over the limit, and the limit falls between the two bytes of this
  // character. The lone first byte is what becomes the replacement character.
  cut += "\xC3\xA9";
  const FileSnapshot long_text = snapshot_from_bytes(cut);
  EXPECT_TRUE(long_text.truncated);
  EXPECT_TRUE(long_text.text->ends_with("a\xEF\xBF\xBD"));

  // Fed in pieces or at once, the same content gives the same fingerprint.
  SnapshotBuilder pieces;
  for (std::size_t at = 0; at < cut.size(); at += 100000)
    pieces.add(std::string_view(cut).substr(at, 100000));
  EXPECT_EQ(std::move(pieces).finish().fingerprint, long_text.fingerprint);
  EXPECT_TRUE(capture_file_snapshot("/nonexistent", "file").missing);
  // The path exists but is a directory, and that counts as missing too.
  EXPECT_TRUE(capture_file_snapshot("/", "tmp").missing);
}

TEST(FileSnapshot, ReadsOnlyWhatLiesInsideTheProject) {
  vorlik::testing::ScratchDir scratch;
  std::filesystem::create_directories(scratch / "repo/src");
  std::ofstream(scratch / "repo/src/a.txt") << "inside";
  std::ofstream(scratch / "secret.txt") << "outside";
  // The target is relative to the link's own folder and stays within the project, so this link is
  // followed. The next one leads outside and is treated like a missing file, as is a path that
  // climbs out with "..".
  std::filesystem::create_symlink("src/a.txt", scratch / "repo/inner");
  std::filesystem::create_symlink(scratch / "secret.txt", scratch / "repo/outer");
  EXPECT_EQ(capture_file_snapshot(scratch / "repo", "inner").text, "inside");
  EXPECT_TRUE(capture_file_snapshot(scratch / "repo", "outer").missing);
  EXPECT_TRUE(capture_file_snapshot(scratch / "repo", "../secret.txt").missing);
}

// Sets the file's modification time to `seconds` past the epoch.
void set_modified(const std::filesystem::path& path, std::time_t seconds) {
  // The first entry is the access time and the second the modification time. The zero nanoseconds
  // make two calls with the same seconds give exactly the same stamp.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FileSnapshot, FilesUpToTheWholeLimitAreComparedByContentLargerOnesAlsoBySizeAndTime) {
  vorlik::testing::ScratchDir scratch;
  const struct {
    // The sizes sit below, exactly at and one byte above the limit for whole reading, so the
    // switch to size and time is pinned to the byte.
    std::uint64_t size;
    bool time_counts;
  } cases[] = {{kSnapshotTextBytes + 10, false},
               {kWholeFingerprintBytes, false},
               {kWholeFingerprintBytes + 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const auto path = scratch / "file";
    // Also clears what the previous round left in the file, including its final "x".
    write_file(path, "head");
    std::filesystem::resize_file(path, c.size);  // sparse: NULs after the head
    set_modified(path, 1'000'000'000);
    const FileSnapshot before = capture_file_snapshot(scratch.path(), "file");
    EXPECT_TRUE(before.truncated);
    EXPECT_EQ(capture_file_snapshot(scratch.path(), "file").fingerprint, before.fingerprint);

    // One second later with the content untouched: a new fingerprint is expected just for the file
    // above the limit.
    set_modified(path, 1'000'000'001);
    EXPECT_EQ(capture_file_snapshot(scratch.path(), "file").fingerprint != before.fingerprint,
              c.time_counts);

    // The last byte: within what is read whole, or stood in for by the size.
    std::filesystem::resize_file(path, c.size - 1);
    { std::ofstream(path, std::ios::binary | std::ios::app) << 'x'; }
    // Appending moved the modification time. Putting the first value back leaves the last byte as
    // the sole difference from `before`, which the largest file's fingerprint does not show.
    set_modified(path, 1'000'000'000);
    EXPECT_EQ(std::filesystem::file_size(path), c.size);
    EXPECT_EQ(capture_file_snapshot(scratch.path(), "file").fingerprint != before.fingerprint,
              !c.time_counts);
  }
}

}  // namespace
}  // namespace vorlik::agent
