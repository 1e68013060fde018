/*
 * Puts small scripts in place of the user's shell to check what environment the capture returns,
 * and feeds the output parser and the PATH builder strings directly. A script that never runs its
 * $2 prints no sentinels, so the capture falls back to what it inherited. The tests change
 * variables of the whole process, so they must not run at the same time within one process.
 */
#include "app/login_env.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/scratch_dir.hpp"

namespace vorlik::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vorlik::testing::ScratchDir;

// Points SHELL at a script for one test and puts the old value back.
class FakeShell {
 public:
  // `dir` must outlive this object, because SHELL points into it. If SHELL was unset, `old_` stays
  // without a value and the destructor removes the variable instead of setting it to empty.
  FakeShell(const ScratchDir& dir, const std::string& body) {
    if (const char* old = std::getenv("SHELL")) old_ = old;
    const fs::path script = dir / "fake-shell";
    // The temporary stream closes at the end of this statement; Linux refuses to run a file that
    // is still open for writing.
    std::ofstream(script) << "#!/bin/sh\n" << body;
    ::chmod(script.c_str(), 0755);
    ::setenv("SHELL", script.c_str(), 1);
  }
  ~FakeShell() {
    if (old_)
      ::setenv("SHELL", old_->c_str(), 1);
    else
      ::unsetenv("SHELL");
  }

 private:
  std::optional<std::string> old_;
};

// Gone, or a zombie waiting for whoever inherited it: either way no longer running.
bool not_running(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state letter follows the command name, which may itself hold spaces or parentheses, so the
  // last one is sought: in "42 (sh) Z 1" it is at 6 and the state at 8.
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

std::string inherited(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

TEST(LoginEnv, BannerIsIgnoredAndTheShellsVariablesWin) {
  ScratchDir dir;
  // $2 is the command the capture asks the shell to run; the shell exits non-zero afterwards.
  FakeShell shell(dir, R"(echo "Welcome to the machine"
export VORLIK_TEST_LIST='a=b=c'
export VORLIK_TEST_MULTI='line one
NOT_A_VARIABLE=1
line three'
export HOME=/login/home
export PATH="/opt/login-bin::/opt/login-bin:/usr/bin"
/bin/sh -c "$2"
echo "Goodbye"
exit 3
)");
  const Environment env = capture_login_shell_env();
  EXPECT_EQ(env.at("VORLIK_TEST_LIST"), "a=b=c");
  EXPECT_EQ(env.at("VORLIK_TEST_MULTI"), "line one\nNOT_A_VARIABLE=1\nline three");
  EXPECT_FALSE(env.contains("NOT_A_VARIABLE"));
  EXPECT_EQ(env.at("HOME"), "/login/home");
  EXPECT_TRUE(env.at("PATH").starts_with("/opt/login-bin:/usr/bin:")) << env.at("PATH");
  // The process's own environment is left alone.
  EXPECT_EQ(std::getenv("VORLIK_TEST_LIST"), nullptr);
}

// What the process set for its own libraries stays out of what the user runs, unless the login
// shell gave it a value of its own.
TEST(LoginEnv, VariablesSetForThisProcessStayOutUnlessTheShellChangesThem) {
  ScratchDir dir;
  FakeShell shell(dir, "export VORLIK_TEST_CHANGED=theirs\n/bin/sh -c \"$2\"\n");
  const Environment own = {{"VORLIK_TEST_OWN", "mine"}, {"VORLIK_TEST_CHANGED", "mine"}};
  // Both are inherited as "mine": the first still equals its given value after the capture and is
  // removed, the second has become "theirs" and stays.
  for (const auto& [name, value] : own) ::setenv(name.c_str(), value.c_str(), 1);
  const Environment env = capture_login_shell_env(kLoginShellLimit, own);
  for (const auto& [name, value] : own) ::unsetenv(name.c_str());

  EXPECT_FALSE(env.contains("VORLIK_TEST_OWN"));
  EXPECT_EQ(env.at("VORLIK_TEST_CHANGED"), "theirs");
  EXPECT_TRUE(env.contains("PATH"));
}

TEST(LoginEnv, HungShellIsKilledAtTheLimitAndTheInheritedEnvironmentRemains) {
  ScratchDir dir;
  const fs::path pids = dir / "pids";
  // The script records its own pid and the sleeper's, then waits far beyond the limit; both are in
  // one process group, so killing the group ends both.
  FakeShell shell(dir, "sleep 60 &\necho \"$$ $!\" > '" + pids.string() + "'\nwait\n");
  const auto started = std::chrono::steady_clock::now();
  const Environment env = capture_login_shell_env(1500ms);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

  EXPECT_EQ(env.at("SHELL"), inherited("SHELL"));
  EXPECT_EQ(env.at("PATH"), complete_path(inherited("PATH"), "", inherited("HOME")));

  // Neither the shell nor what it started is left running.
  pid_t shell_pid = 0, sleeper = 0;
  std::ifstream(pids) >> shell_pid >> sleeper;
  // A pid of 0 would make the check below ask about the test's own process group.
  ASSERT_GT(shell_pid, 0);
  ASSERT_GT(sleeper, 0);
  for (pid_t pid : {shell_pid, sleeper}) {
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
      gone = not_running(pid);
      if (!gone) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(gone) << pid;
  }
}

TEST(LoginEnv, ShellThatCannotStartGivesTheInheritedEnvironment) {
  ScratchDir dir;
  ::setenv("SHELL", (dir / "no-such-shell").c_str(), 1);
  const Environment env = capture_login_shell_env(2s);
  ::unsetenv("SHELL");
  EXPECT_EQ(env.at("HOME"), inherited("HOME"));
  EXPECT_EQ(env.at("PATH"), complete_path(inherited("PATH"), "", inherited("HOME")));
}

TEST(LoginEnv, OutputNeedsTwoSentinelsAroundAtLeastOneVariable) {
  const std::string s = "__KPW_ENV_8f3a2c__";
  // In turn: nothing, no sentinel, a single one that is both first and last, an empty body, and
  // two entries of which one has no name and the other no equals sign.
  const std::string cases[] = {"", "A=1", s + "A=1", s + s, s + "=x" + '\0' + "no-equals" + s};
  for (const auto& output : cases) EXPECT_FALSE(parse_login_shell_output(output)) << output;

  // The body runs to the third sentinel, so the second one and " trailing " form an entry without
  // an equals sign, which is dropped; the later A replaces the first.
  const auto env = parse_login_shell_output("motd " + s + "A=1" + '\0' + "B=x=y" + '\0' + "A=2" +
                                            '\0' + s + " trailing " + s);
  ASSERT_TRUE(env);
  EXPECT_EQ(*env, (Environment{{"A", "2"}, {"B", "x=y"}}));
}

TEST(LoginEnv, PathIsCompletedInOrderWithoutDuplicatesOrEmptyEntries) {
  // /usr/bin comes from the inherited list, so it stands fourth and is skipped among the fixed
  // folders.
  EXPECT_EQ(complete_path("/a::/b:/a:", "/b:/c:/usr/bin", "/h"),
            "/a:/b:/c:/usr/bin:/h/.asdf/shims:/h/.asdf/bin:/opt/homebrew/bin:/usr/local/bin:"
            "/h/.local/bin:/bin:/usr/sbin:/sbin");
  EXPECT_EQ(complete_path("", "", "/"),
            "/.asdf/shims:/.asdf/bin:/opt/homebrew/bin:/usr/local/bin:/.local/bin:/usr/bin:/bin:"
            "/usr/sbin:/sbin");
}

}  // namespace
}  // namespace vorlik::app
