/*
 * Checks on real processes that a whole group can be ended and that the watchdog does so once its
 * application is gone. The tests start shells or a helper program, learn pids from the handle,
 * from output or from /proc, then kill and look for the effect. Signals take hold asynchronously,
 * so the deaths of processes other than the direct child are polled for with a time limit.
 */
#include "core/process_group.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/process_test_support.hpp"

namespace vorlik {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::is_dead;
using testing::read_all;

class ProcessGroupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ignore_sigpipe(); }

  static ChildProcess spawn_group_leader(const std::string& script) {
    auto child = spawn_process({.program = "/bin/sh",
                                .arguments = {"-c", script},
                                .stdout_mode = ChildStdio::pipe,
                                .new_process_group = true});
    EXPECT_TRUE(child.has_value());
    return std::move(*child);
  }

  // The pid whose command line is exactly `argv`, if any.
  static std::optional<pid_t> find_process(const std::vector<std::string>& argv) {
    // The kernel shows a command line as its arguments, each ended by a NUL, so {"sh", "-c"}
    // becomes sh NUL -c NUL. Entries without a readable cmdline give an empty string, which does
    // not match.
    std::string wanted;
    for (const auto& argument : argv) wanted += argument + '\0';
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream file(entry.path() / "cmdline");
      std::string cmdline((std::istreambuf_iterator<char>(file)), {});
      if (cmdline == wanted) return std::stoi(entry.path().filename().string());
    }
    return std::nullopt;
  }
};

TEST_F(ProcessGroupTest, KillEndsGrandchildrenAndReapsTheChild) {
  // The shell prints the pid of its background sleep, which stays in the shell's group, and then
  // waits so that the leader is alive when the kill comes.
  auto child = spawn_group_leader("sleep 60 & echo $!; wait");
  char line[32] = {};
  ASSERT_GT(::read(child.stdout_pipe.get(), line, sizeof line - 1), 0);
  pid_t grandchild = std::atoi(line);

  kill_process_group(child);
  ASSERT_TRUE(child.exit_status().has_value());
  EXPECT_TRUE(WIFSIGNALED(*child.exit_status()));
  EXPECT_EQ(WTERMSIG(*child.exit_status()), SIGKILL);
  EXPECT_TRUE(eventually([&] { return is_dead(grandchild); }, 10s));

  // A second call on the reaped handle has nothing left to do.
  kill_process_group(child);
  EXPECT_FALSE(child.id().has_value());
}

TEST_F(ProcessGroupTest, KillReapsAChildThatAlreadyExited) {
  auto child = spawn_group_leader("exit 4");
  // End of output means the shell is already exiting, so the SIGKILL comes too late to replace
  // status 4.
  EXPECT_EQ(read_all(child.stdout_pipe.get()), "");
  kill_process_group(child);
  ASSERT_TRUE(child.exit_status().has_value());
  EXPECT_EQ(WEXITSTATUS(*child.exit_status()), 4);
}

TEST_F(ProcessGroupTest, WatchdogShowsItsIdsAndLeavesWithTheGroup) {
  auto child = spawn_group_leader("exec sleep 60");
  pid_t pid = *child.id();
  spawn_process_watchdog(static_cast<std::uint32_t>(pid));

  // Must match argument for argument what spawn_process_watchdog passes: the script sees this
  // process as $1 and the group as $2.
  const std::vector<std::string> argv{"/bin/sh",
                                      "-c",
                                      std::string(process_watchdog_script),
                                      "vorlik-process-watchdog",
                                      std::to_string(::getpid()),
                                      std::to_string(pid)};
  std::optional<pid_t> watchdog;
  ASSERT_TRUE(eventually([&] { return (watchdog = find_process(argv)).has_value(); }, 10s));
  EXPECT_EQ(::getpgid(*watchdog), *watchdog);
  EXPECT_FALSE(is_dead(pid));

  // The watchdog notices the empty group at its next one-second check and exits. Signal 0 still
  // succeeds on a zombie, so a failing kill shows that it was reaped as well.
  kill_process_group(child);
  // Its reaping thread removes it entirely: no zombie stays behind.
  EXPECT_TRUE(eventually([&] { return ::kill(*watchdog, 0) != 0; }, 15s));
}

TEST_F(ProcessGroupTest, WatchdogEndsTheGroupWhenTheApplicationIsKilled) {
  // Orphans of the killed "application" come to this test process, so it can see how they end.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  auto application = spawn_process({.program = VORLIK_FAKE_WATCHDOG_PARENT});
  ASSERT_TRUE(application.has_value());
  char line[32] = {};
  ASSERT_GT(::read(application->stdout_pipe.get(), line, sizeof line - 1), 0);
  pid_t child = std::atoi(line);

  ::kill(*application->id(), SIGKILL);
  (void)application->wait();

  // The child ignores SIGTERM: only the SIGKILL that follows five seconds later ends it.
  int status = 0;
  // The application had to be reaped first: a zombie still answers kill -0, and the watchdog would
  // take it for alive. One second between checks plus five of grace fit well within the limit.
  bool ended = eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 30s);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // The watchdog, orphaned too, exits right after its SIGKILL.
  eventually([] { return ::waitpid(-1, nullptr, WNOHANG) < 0; }, 10s);
}

}  // namespace
}  // namespace vorlik
