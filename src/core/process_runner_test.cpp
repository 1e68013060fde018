/*
 * Runs run_process on small system programs and checks the texts, messages and exit details it
 * returns. The cases cover capped and invalid output, exact environments, input fed during
 * reading, timeouts, cancelling and a descendant that keeps the pipes open. SIGPIPE is ignored for
 * the whole suite, because a child that refuses its input would otherwise end the test program.
 */
#include "core/process_runner.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/process_test_support.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t four_mib = 4 * 1024 * 1024;
const Environment system_path{{"PATH", "/usr/bin:/bin"}};

class RunProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ignore_sigpipe(); }

  static ProcessResult run(const std::vector<std::string>& command,
                           std::optional<std::string> input = std::nullopt,
                           std::uint64_t timeout_ms = 30000, std::size_t cap = four_mib,
                           std::stop_token cancel = {}) {
    std::span<const std::string> arguments(command.begin() + 1, command.end());
    return run_process(system_path, std::nullopt, input, command.front(), arguments, timeout_ms,
                       cap, std::move(cancel));
  }

  static ProcessResult shell(const std::string& script) { return run({"sh", "-c", script}); }

  static bool has_child_named(const std::string& name) {
    for (pid_t pid : testing::child_pids()) {
      if (testing::process_name(pid) == name) return true;
    }
    return false;
  }
};

TEST_F(RunProcessTest, EachStreamKeepsOnlyTheFirstCapBytes) {
  // 5242880 bytes are 5 MiB, one more than the cap. The surplus has to be drained, or head would
  // block on the full pipe and the run would time out.
  auto result = shell("head -c 5242880 /dev/zero; head -c 5242880 /dev/zero | tr '\\0' e >&2");
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->stdout_text, std::string(four_mib, '\0'));
  EXPECT_EQ(result->stderr_text, std::string(four_mib, 'e'));
}

TEST_F(RunProcessTest, InvalidUtf8AndCutCharactersBecomeReplacementCharacters) {
  // "a", the first two bytes of a euro sign, "b", a lone continuation byte, "é" cut by the cap.
  auto result = run({"printf", "a\\342\\202b\\200c\\303\\251"}, std::nullopt, 30000, 7);
  ASSERT_TRUE(result.has_value());
  // printf emits 61 E2 82 62 80 63 C3 A9, eight bytes, and the cap of 7 drops the last. E2 82
  // turns into one replacement character, not two; 80 and C3 give one each.
  EXPECT_EQ(result->stdout_text, "a\uFFFDb\uFFFDc\uFFFD");
}

TEST_F(RunProcessTest, EnvironmentIsExactlyTheGivenMap) {
  // The path has a slash, so a map without PATH is enough to start env; an inherited variable
  // would show up as an extra line.
  auto result =
      run_process({{"A", "1"}}, std::nullopt, std::nullopt, "/usr/bin/env", {}, 10000, four_mib);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->stdout_text, "A=1\n");
}

TEST_F(RunProcessTest, ProgramMissingFromTheGivenPathFailsWithTheSystemError) {
  const std::vector<std::string> no_arguments;
  // No PATH at all and a PATH without the program leave the lookup at different points but with
  // the same ENOENT.
  for (const Environment& environment : {Environment{{"A", "1"}}, Environment{{"PATH", "/none"}}}) {
    auto result =
        run_process(environment, std::nullopt, std::nullopt, "env", no_arguments, 10000, four_mib);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "env: No such file or directory");
    EXPECT_FALSE(result.error().exited_normally);
    EXPECT_EQ(result.error().stdout_text, "");
  }
}

TEST_F(RunProcessTest, FailuresDescribeHowTheChildEnded) {
  struct Case {
    std::string script;
    std::string message;
    bool exited_normally;
    int exit_code;
    std::string stdout_text;
  };
  // An empty stderr makes the command line the message, while the spaces and newlines around boom
  // are trimmed away. E2 80 83 is U+2003, a space character that trimming removes as well, so the
  // third case falls back to the command; its shell kills itself, which leaves exit_code at 0.
  const Case cases[] = {
      {"echo out; exit 1", "sh -c echo out; exit 1 failed", true, 1, "out\n"},
      {"echo '  boom \n' >&2; exit 3", "boom", true, 3, ""},
      {"printf '\\342\\200\\203' >&2; kill -9 $$",
       "sh -c printf '\\342\\200\\203' >&2; kill -9 $$ failed", false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto result = shell(c.script);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().exited_normally, c.exited_normally);
    EXPECT_EQ(result.error().exit_code, c.exit_code);
    EXPECT_EQ(result.error().stdout_text, c.stdout_text);
  }
}

TEST_F(RunProcessTest, TimeoutKillsAndReapsTheChild) {
  auto start = Clock::now();
  auto result = run({"sleep", "60"}, std::nullopt, 200);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "sleep 60 timed out after 200ms");
  EXPECT_FALSE(result.error().exited_normally);
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_FALSE(has_child_named("sleep"));
}

TEST_F(RunProcessTest, TimeoutEndsWhatTheChildStartedToo) {
  testing::ScratchDir scratch;
  const auto pid_file = scratch.path() / "grandchild.pid";
  // The pid goes through a file because a timed-out result carries no output.
  auto result = run({"sh", "-c", "sleep 61 & echo $! > '" + pid_file.string() + "'; wait"},
                    std::nullopt, 300);
  ASSERT_FALSE(result.has_value());
  // Stays 0 if no number can be read; the assertion stops that value, since kill with pid 0
  // addresses the test's own group.
  pid_t grandchild = 0;
  std::ifstream(pid_file) >> grandchild;
  ASSERT_GT(grandchild, 0);
  // Killed with its group and re-parented to init, which reaps it: allow a moment.
  for (int i = 0; i < 100 && ::kill(grandchild, 0) == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_NE(::kill(grandchild, 0), 0);
}

TEST_F(RunProcessTest, InputIsWrittenWhileOutputIsRead) {
  // cat echoes as it reads: writing all input before reading would fill both pipes and stall.
  std::string input(1024 * 1024, 'i');
  auto result = run({"cat"}, input);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->stdout_text, input);
}

TEST_F(RunProcessTest, ChildThatNeverReadsItsInputStillTimesOut) {
  auto result = run({"sleep", "60"}, std::string(1024 * 1024, 'i'), 200);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "sleep 60 timed out after 200ms");
}

TEST_F(RunProcessTest, InputRefusedByTheChildIsLoggedAndTheRunStands) {
  ::testing::internal::CaptureStderr();
  // true exits without reading and a megabyte does not fit into a default pipe, so a write fails
  // with EPIPE. The feed then drops the rest, which is why exactly one line is logged.
  auto result = run({"true"}, std::string(1024 * 1024, 'i'));
  std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(result.has_value());
  EXPECT_EQ(logged, "[git] failed to write stdin to true: Broken pipe\n");
}

TEST_F(RunProcessTest, DescendantHoldingThePipesDoesNotHoldTheCall) {
  auto start = Clock::now();
  // The sleep inherits both output pipes, so they stay open after the shell's exit. The call
  // returns after 250 ms of silence, and the sleep, still alive, is ended by the test.
  auto result = shell("sleep 60 & echo $!");
  auto elapsed = Clock::now() - start;
  ASSERT_TRUE(result.has_value());
  pid_t descendant = std::stoi(result->stdout_text);
  ::kill(descendant, SIGKILL);
  EXPECT_LT(elapsed, 10s);
}

TEST_F(RunProcessTest, CancelKillsTheChild) {
  std::stop_source cancel;
  std::jthread canceller([&cancel] {
    std::this_thread::sleep_for(100ms);
    cancel.request_stop();
  });
  // With a minute's timeout, only the cancel can explain an early end.
  auto result = run({"sleep", "60"}, std::nullopt, 60000, four_mib, cancel.get_token());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "sleep 60 cancelled");
  EXPECT_FALSE(has_child_named("sleep"));
}

TEST_F(RunProcessTest, RunsInTheWorkingFolder) {
  testing::ScratchDir scratch;
  std::vector<std::string> arguments{"-P"};
  auto result =
      run_process(system_path, scratch.path(), std::nullopt, "pwd", arguments, 10000, four_mib);
  ASSERT_TRUE(result.has_value());
  // pwd -P prints the path without symbolic links, so the expected one is made canonical too.
  EXPECT_EQ(result->stdout_text, std::filesystem::canonical(scratch.path()).string() + "\n");
}

}  // namespace
}  // namespace vorlik
