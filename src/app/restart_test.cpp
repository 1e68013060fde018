/*
 * Runs the driver binary as real child processes to check the version probe and a whole update.
 * The update test lays out an installed bundle and a packed newer one in a scratch folder, lets
 * the installed copy finish, then looks for its successor. The marker file records which processes
 * started and in what order, and /proc confirms which one is still running.
 */
#include "app/restart.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "commands/info.hpp"
#include "core/process.hpp"
#include "core/process_runner.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::app {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Processes whose executable is `executable`.
std::vector<pid_t> processes_running(const fs::path& executable) {
  std::vector<pid_t> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Process folders in /proc are named by digits alone, so this also guarantees that std::stoi
    // below has a number to read.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    // The link is unreadable when the process has just ended or belongs to another user. The error
    // code turns that into a skipped entry instead of an exception.
    const auto running = fs::read_symlink(entry.path() / "exe", error);
    if (!error && running == executable) pids.push_back(std::stoi(name));
  }
  return pids;
}

TEST(Restart, TheApplicationAnswersItsVersionProbe) {
  const Environment environment{{"PATH", "/usr/bin:/bin"}};
  const std::string arguments[] = {"--version"};
  auto probed = run_process(environment, std::nullopt, std::nullopt, VORLIK_UPDATE_DRIVER,
                            arguments, 10'000, 4096);
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->stdout_text, "vorlik " + std::string(commands::app_version()) + " (" +
                                     std::to_string(commands::build_id()) + ")\n");
}

// An installed copy takes a staged update: the bundle is replaced, the old process ends and the
// new build starts in its place, holding the single-instance guard.
TEST(Restart, AStagedUpdateInstallsAndTheNewBuildTakesOver) {
  vorlik::testing::ScratchDir dir;
  const fs::path bundle = dir / "lib" / "Vorlik.app";
  const fs::path executable = bundle / "Contents" / "MacOS" / "vorlik";
  const fs::path source = dir / "source";
  const fs::path updates = dir / "data" / "updates";
  for (const fs::path& copy :
       {executable, source / "Vorlik.app" / "Contents" / "MacOS" / "vorlik"}) {
    fs::create_directories(copy.parent_path());
    fs::copy_file(VORLIK_UPDATE_DRIVER, copy);
  }
  // Both bundles hold the same driver binary, so this extra file is what shows later that the
  // bundle was really replaced.
  std::ofstream(source / "Vorlik.app" / "Contents" / "NEW") << "the new build\n";
  fs::create_directories(updates);
  const Environment tar_environment{{"PATH", "/usr/bin:/bin"}};
  const std::string tar_arguments[] = {"-czf", (updates / "Vorlik.app.tar.gz").string(), "-C",
                                       source.string(), "Vorlik.app"};
  ASSERT_TRUE(run_process(tar_environment, std::nullopt, std::nullopt, "/usr/bin/tar",
                          tar_arguments, 60'000, 4096));
  // The announced build id is one above the one compiled in, so a build numbered 7 is offered
  // build 8.
  std::ofstream(updates / "latest.json")
      << R"({"version":"9.0","buildId":)" << commands::build_id() + 1 << R"(,"builtAt":"t"})";
  fs::create_directories(dir / "run");
  // XDG_RUNTIME_DIR is expected to be accessible to its owner alone, which is mode 0700.
  fs::permissions(dir / "run", fs::perms::owner_all);

  const fs::path marker = dir / "marker";
  auto old_copy = spawn_process(
      {.program = executable.string(),
       .arguments = {"install"},
       .environment = Environment{{"PATH", "/usr/bin:/bin"},
                                  {"XDG_RUNTIME_DIR", (dir / "run").string()},
                                  {"VORLIK_TEST_MARKER", marker.string()},
                                  {"VORLIK_TEST_DB", (dir / "data" / "vorlik.db").string()}},
       .stdout_mode = ChildStdio::null,
       .stderr_mode = ChildStdio::null});
  ASSERT_TRUE(old_copy);
  // Kept from before the wait, because the marker's first line and the check for a new process
  // both need it.
  const pid_t old_pid = *old_copy->id();
  const auto status = old_copy->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << read_file(marker);

  std::vector<pid_t> running;
  // Polls for up to 3000 rounds of 10 ms, about 30 seconds plus the reads. /proc is searched only
  // once the marker has two lines, so the successor has already reported itself. The old process
  // was waited for above and cannot be counted.
  for (int i = 0; i < 3000 && running.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto lines = read_file(marker);
    if (std::ranges::count(lines, '\n') >= 2) running = processes_running(executable);
  }
  ASSERT_EQ(running.size(), 1u) << read_file(marker);
  EXPECT_NE(running.front(), old_pid);
  // The exact text rules out a third start as well as a wrong order.
  EXPECT_EQ(read_file(marker), "started " + std::to_string(old_pid) + "\nstarted " +
                                   std::to_string(running.front()) + "\n");
  EXPECT_EQ(read_file(bundle / "Contents" / "NEW"), "the new build\n");
  EXPECT_TRUE(fs::is_empty(dir / "lib" / ".vorlik-update"));
  ::kill(running.front(), SIGKILL);
}

}  // namespace
}  // namespace vorlik::app
