/*
 * Runs spawn_process against real programs and checks what the child gets (environment, program
 * lookup, working folder, descriptors, signal state, process group) and how the returned handle
 * behaves over its life. Tests that need just the child's text go through output_of; the others
 * keep the handle and ask the kernel through /proc, waitpid, kill or getpgid. Scripts live in a
 * scratch folder held by the fixture, which gtest builds anew for each test.
 */
#include "core/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "core/process_test_support.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik {
namespace {

using testing::read_all;

class SpawnTest : public ::testing::Test {
 protected:
  // An ignored signal stays ignored across exec, which gives the SigIgn check further down
  // something to catch.
  static void SetUpTestSuite() { ignore_sigpipe(); }

  // A script `name` in the scratch folder with the given mode.
  std::filesystem::path make_script(const std::string& name, std::filesystem::perms perms) {
    auto path = scratch / name;
    // The stream is a temporary, closed at the end of this statement. A script still open for
    // writing could not be executed ("text file busy"). It echoes `name` as passed, so "bin/tool"
    // prints "from-bin/tool".
    std::ofstream(path) << "#!/bin/sh\necho from-" << name << "\n";
    std::filesystem::permissions(path, perms);
    return path;
  }

  // Reads to end of file before waiting: a child that fills the pipe would otherwise block while
  // this process waits for it. The raw status 0 means exit code 0 and no signal, and a failed wait
  // becomes -1, so both kinds of trouble fail the test.
  std::string output_of(const SpawnRequest& request) {
    auto child = spawn_process(request);
    EXPECT_TRUE(child.has_value()) << child.error().message();
    // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value,
    // so the missing child needs its own exit.
    if (!child) return {};
    std::string text = read_all(child->stdout_pipe.get());
    auto status = child->wait();
    EXPECT_EQ(status.value_or(-1), 0);
    return text;
  }

  testing::ScratchDir scratch;
};

TEST_F(SpawnTest, ChildGetsExactlyTheGivenEnvironment) {
  // The comparison is with the whole output, so a single variable inherited from the test process
  // would fail it.
  SpawnRequest request{.program = "/usr/bin/env", .environment = Environment{{"A", "1"}}};
  EXPECT_EQ(output_of(request), "A=1\n");
}

TEST_F(SpawnTest, ProgramIsFoundOnTheGivenPathOnly) {
  constexpr auto executable = std::filesystem::perms::owner_all;
  make_script("tool", executable);
  // Readable but not executable: the lookup finds a file it cannot run, which must be told apart
  // from finding none.
  make_script("private", std::filesystem::perms::owner_read);
  const std::string tool_dir = scratch.path().string();

  struct Case {
    const char* program;
    std::optional<Environment> environment;
    std::errc expected;  // std::errc{} when the spawn succeeds
  };
  // The first row puts a missing folder ahead of the real one, so the search has to go on past it.
  // The row without PATH shows that no default path steps in, and the empty name must not resolve
  // to the folder itself.
  const Case cases[] = {
      {"tool", Environment{{"PATH", "/nonexistent:" + tool_dir}}, std::errc{}},
      // The application's own PATH finds env, the child's does not.
      {"env", Environment{{"PATH", tool_dir}}, std::errc::no_such_file_or_directory},
      {"env", Environment{{"A", "1"}}, std::errc::no_such_file_or_directory},
      {"private", Environment{{"PATH", tool_dir}}, std::errc::permission_denied},
      {"", Environment{{"PATH", tool_dir}}, std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    auto child = spawn_process({.program = c.program, .environment = c.environment});
    if (c.expected == std::errc{}) {
      ASSERT_TRUE(child.has_value()) << child.error().message();
      EXPECT_EQ(read_all(child->stdout_pipe.get()), "from-tool\n");
    } else {
      ASSERT_FALSE(child.has_value());
      EXPECT_EQ(child.error(), c.expected);
    }
  }
}

TEST_F(SpawnTest, RelativePathEntriesAreSearchedFromTheWorkingFolder) {
  // Needed first, since opening an output file does not create its parent folder.
  std::filesystem::create_directory(scratch / "bin");
  make_script("bin/tool", std::filesystem::perms::owner_all);
  // "bin" exists under the scratch folder, so the lookup has to resolve it against
  // `working_folder` and not against the test's own current folder.
  SpawnRequest request{.program = "tool",
                       .environment = Environment{{"PATH", "bin"}},
                       .working_folder = scratch.path()};
  EXPECT_EQ(output_of(request), "from-bin/tool\n");
}

TEST_F(SpawnTest, RunsInTheWorkingFolder) {
  // `-P` prints the path with symbolic links resolved, matching canonical() below even when the
  // temporary folder is reached through a link.
  SpawnRequest request{
      .program = "/bin/pwd", .arguments = {"-P"}, .working_folder = scratch.path()};
  EXPECT_EQ(output_of(request), std::filesystem::canonical(scratch.path()).string() + "\n");
}

TEST_F(SpawnTest, OnlyStandardDescriptorsSurviveAndNoSignalStaysIgnored) {
  // A descriptor some library opened without close-on-exec.
  UniqueFd leaked(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(leaked);
  // Sleeps long enough to be inspected while alive. Piping stdin as well adds a parent's pipe end
  // that must not show up in the child.
  auto child = spawn_process({.program = "/bin/sleep",
                              .arguments = {"60"},
                              .stdin_mode = ChildStdio::pipe,
                              .new_process_group = true});
  ASSERT_TRUE(child.has_value());
  pid_t pid = *child->id();

  // Right after exec the dynamic loader briefly holds the libraries it maps open, so only a
  // descriptor that is still there once the child has settled counts as inherited.
  auto open_descriptors = [pid] {
    std::set<std::string> fds;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
      fds.insert(fd.path().filename().string());
    return fds;
  };
  const std::set<std::string> standard{"0", "1", "2"};
  auto fds = open_descriptors();
  // Gives the child up to 100 pauses of 20 ms, about two seconds; after that the comparison below
  // reports whatever set is left.
  for (int attempt = 0; attempt < 100 && fds != standard; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fds = open_descriptors();
  }
  EXPECT_EQ(fds, standard);

  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  std::string ignored;
  std::string blocked;
  while (std::getline(status, line)) {
    if (line.starts_with("SigIgn:")) ignored = line;
    if (line.starts_with("SigBlk:")) blocked = line;
  }
  // Mask bit n-1 stands for signal n; libc's internal real-time signals are out of our reach.
  auto mask = [](const std::string& field) { return std::stoull(field.substr(8), nullptr, 16); };
  // Bits 0 to 30, that is signals 1 to 31. An ignored SIGPIPE, signal 13, would show as bit 12,
  // 0x1000.
  constexpr unsigned long long standard_signals = (1ULL << 31) - 1;
  EXPECT_EQ(mask(ignored) & standard_signals, 0u) << ignored;
  EXPECT_EQ(mask(blocked), 0u) << blocked;
  // A group id equal to the pid means the child leads its own group.
  EXPECT_EQ(::getpgid(pid), pid);
}

TEST_F(SpawnTest, DroppedHandleKillsAndReapsItsChild) {
  // Kept outside the block because the handle, and its id, are gone by the time the pid is
  // checked.
  pid_t pid;
  {
    auto child = spawn_process({.program = "/bin/sleep", .arguments = {"60"}});
    ASSERT_TRUE(child.has_value());
    pid = *child->id();
  }
  // ECHILD means the child was already reaped. One still running would give 0 here, and one killed
  // but not reaped would give its pid.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(SpawnTest, WaitReportsTheStatusOnceAndForgetsThePid) {
  auto child = spawn_process({.program = "/bin/sh", .arguments = {"-c", "exit 7"}});
  ASSERT_TRUE(child.has_value());
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status));
  // The status is the raw wait value, 7 << 8 = 1792 for this exit, hence the macros.
  EXPECT_EQ(WEXITSTATUS(*status), 7);
  // Once reaped, the pid may be given to another process, so the handle must stop offering it. The
  // later queries answer with the same status although the kernel reports it just once.
  EXPECT_FALSE(child->id().has_value());
  EXPECT_EQ(child->exit_status(), status.value());
  EXPECT_EQ(child->try_wait().value(), status.value());
}

TEST_F(SpawnTest, TextsThatCannotReachTheChildIntactAreRefused) {
  using namespace std::string_literals;
  // Arguments and variables reach exec as C strings, so "a\0b" would arrive as "a", and the name
  // "A=B" with value "1" would read back as A with value "B=1". The `s` suffix keeps the zero byte
  // inside the string's length.
  const SpawnRequest requests[] = {
      {.program = "/bin/echo", .arguments = {"a\0b"s}},
      {.program = "/bin/echo", .environment = Environment{{"A=B", "1"}}},
      {.program = "/bin/echo", .environment = Environment{{"", "1"}}},
      {.program = "/bin/echo", .environment = Environment{{"A", "1\0"s}}},
  };
  for (const auto& request : requests) {
    auto child = spawn_process(request);
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error(), std::errc::invalid_argument);
  }
}

}  // namespace
}  // namespace vorlik
