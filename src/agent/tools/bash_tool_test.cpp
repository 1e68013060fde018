/*
 * Runs real bash commands through exec_bash in a fixture repository and compares whole replies.
 * The later tests deal with how a command ends: by time limit, by abort, by a kill after the
 * grace, or normally while a background child lives on. They bound the elapsed time, and where
 * processes might linger the command writes their pids to a scratch file that the test reads back
 * and polls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "agent/tools/tool_catalogue.hpp"
#include "agent/tools/tool_test_support.hpp"
#include "core/process_test_support.hpp"

namespace vorlik::agent::tools {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::ToolFixture;

std::string bash(const RepoToolContext& context, json arguments) {
  return exec_bash(context, arguments);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(Bash, RepliesWithExitCodeAndNonBlankStreams) {
  ToolFixture f;
  testing::write_text(f.repo / "here.txt", "");
  struct Case {
    json arguments;
    std::string expected;
  };
  // These cover a missing command, a blank stream that gets no section, kept leading spaces, and
  // ls proving that the command runs in the repository root. SIGUSR1 is not among the named
  // signals, so it shows as its number, 10.
  const Case cases[] = {
      {{{"command", "echo hi"}}, "exit_code: 0\nstdout:\nhi"},
      {json::object(), "exit_code: 0"},
      {{{"command", "echo oops >&2; exit 3"}}, "exit_code: 3\nstderr:\noops"},
      {{{"command", "printf '  \\n\\n'"}}, "exit_code: 0"},
      {{{"command", "printf '  lead\\n\\n'"}}, "exit_code: 0\nstdout:\n  lead"},
      {{{"command", "ls"}}, "exit_code: 0\nstdout:\nhere.txt"},
      // Only the login shell's variables reach the command.
      {{{"command", "echo \"[$HOME][${GTEST_FILTER-unset}]\""}},
       "exit_code: 0\nstdout:\n[" + f.scratch.path().string() + "][unset]"},
      {{{"command", "kill -INT $$"}}, "exit_code: null\nsignal: SIGINT"},
      {{{"command", "kill -USR1 $$"}}, "exit_code: null\nsignal: SIG10"},
  };
  for (const auto& c : cases) EXPECT_EQ(bash(f.context, c.arguments), c.expected) << c.arguments;
}

TEST(Bash, LongOutputBeginsWithTheDiscardLineAndIsCut) {
  ToolFixture f;
  const std::string reply = bash(f.context, {{"command", "head -c 100000 /dev/zero | tr '\\0' a"}});
  // Of 100000 bytes, 36000 are discarded, leaving 64000. With the 50 characters of the discard
  // line and its newline, the section has 64050, and cutting 48050 of them keeps 16000.
  const std::string head =
      "exit_code: 0\nstdout:\n[… discarded 36000 output bytes while draining …]\n";
  ASSERT_TRUE(reply.starts_with(head)) << reply.substr(0, 120);
  EXPECT_TRUE(reply.ends_with("\n…[truncated 48050 chars]")) << reply.substr(reply.size() - 40);
}

TEST(Bash, TimeLimitEndsTheCommandWithTheNote) {
  ToolFixture f;
  const auto start = Clock::now();
  // The blank line after "stderr:" is the newline that opens the note, as sleep itself wrote
  // nothing. The time bound proves that the call did not wait out the five seconds.
  EXPECT_EQ(bash(f.context, {{"command", "sleep 5"}, {"timeoutMs", 1000}}),
            "exit_code: null\nsignal: SIGTERM\nstderr:\n\nCommand timed out after 1000ms.");
  EXPECT_LT(seconds_since(start), 2.5);
}

TEST(Bash, ATermIgnoringGroupIsKilledAfterTheGraceAndNothingSurvives) {
  ToolFixture f;
  const auto pid_file = f.scratch / "pids";
  const auto start = Clock::now();
  // An ignored signal stays ignored in child processes, so neither the shell nor its sleep reacts
  // to SIGTERM. The file receives the pid of the sleep first and then that of the shell.
  const std::string reply =
      bash(f.context, {{"command", "trap '' TERM; sleep 60 & echo $! > '" + pid_file.string() +
                                       "'; echo $$ >> '" + pid_file.string() + "'; wait"},
                       {"timeoutMs", 1000}});
  EXPECT_EQ(reply, "exit_code: null\nsignal: SIGKILL\nstderr:\n\nCommand timed out after 1000ms.");
  // The limit takes one second and the fixture's unshortened grace the rest. An earlier end would
  // mean that SIGKILL came without the full wait.
  EXPECT_GT(seconds_since(start), 5.5);
  EXPECT_LT(seconds_since(start), 8.0);
  std::istringstream pids(testing::read_text(pid_file));
  for (pid_t pid; pids >> pid;) {
    EXPECT_TRUE(vorlik::testing::eventually([&] { return vorlik::testing::is_dead(pid); }, 2s))
        << pid;
  }
}

TEST(Bash, ABackgroundChildHoldingThePipesDoesNotHoldTheCall) {
  ToolFixture f;
  const auto pid_file = f.scratch / "pid";
  const auto start = Clock::now();
  // The background sleep inherits the output pipes, so waiting for them to close would take 100
  // seconds. The shell's own exit settles the reply, which carries no timeout note, and the sleep
  // is killed even though the command succeeded.
  EXPECT_EQ(bash(f.context,
                 {{"command", "sleep 100 & echo $! > '" + pid_file.string() + "'; echo started"},
                  {"timeoutMs", 1000}}),
            "exit_code: 0\nstdout:\nstarted");
  EXPECT_LT(seconds_since(start), 2.5);
  const pid_t pid = std::stoi(testing::read_text(pid_file));
  EXPECT_TRUE(vorlik::testing::eventually([&] { return vorlik::testing::is_dead(pid); }, 2s));
}

TEST(Bash, AbortKillsTheCommandAndSaysSo) {
  ToolFixture f;
  f.context.limits.kill_grace = 200ms;
  // The stop comes from a second thread because the call below blocks. No timeoutMs is given, so
  // the two-minute default cannot be what ends the command.
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    f.abort.request_stop();
  });
  const auto start = Clock::now();
  EXPECT_EQ(bash(f.context, {{"command", "sleep 30"}}),
            "exit_code: null\nsignal: SIGTERM\nstderr:\n\nCommand aborted.");
  EXPECT_LT(seconds_since(start), 2.0);
  // The thread must be joined before it is destroyed, or the program terminates; the checks above
  // are EXPECTs, which let the test reach this line.
  stopper.join();
}

TEST(Bash, TimeLimitIsClampedAndTruncated) {
  ToolFixture f;
  struct Case {
    json limit;
    std::string note;
  };
  // Below the floor, fractional and negative. Each limit is really waited out, about 3.5 seconds
  // in total, and sleep 5 outlasts them all.
  const Case cases[] = {{500, "1000ms"}, {1500.9, "1500ms"}, {-3, "1000ms"}};
  for (const auto& c : cases) {
    EXPECT_TRUE(bash(f.context, {{"command", "sleep 5"}, {"timeoutMs", c.limit}})
                    .ends_with("Command timed out after " + c.note + "."))
        << c.limit;
  }
}

}  // namespace
}  // namespace vorlik::agent::tools
