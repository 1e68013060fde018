/*
 * Runs the probe against shell scripts named `git` in a scratch folder that is the whole PATH, so
 * the machine's own git plays no part. It covers success, a failing exit, no git at all, and one
 * that never ends.
 */
#include "platform/developer_tools.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/scratch_dir.hpp"

namespace vorlik::platform {
namespace {

Environment with_fake_git(const testing::ScratchDir& dir, const std::string& body) {
  auto script = dir / "git";
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is run. Each call overwrites the previous script.
  std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
  ::chmod(script.c_str(), 0755);
  return Environment{{"PATH", dir.path().string()}};
}

TEST(DeveloperTools, PresentOnlyWhenGitAnswersInTime) {
  testing::ScratchDir dir;
  EXPECT_TRUE(probe_developer_tools(with_fake_git(dir, "exit 0")));
  EXPECT_FALSE(probe_developer_tools(with_fake_git(dir, "exit 1")));
  EXPECT_FALSE(probe_developer_tools(Environment{{"PATH", (dir / "none").string()}}));
  EXPECT_FALSE(probe_developer_tools(with_fake_git(dir, "while :; do :; done"),
                                     std::chrono::milliseconds(200)));
}

}  // namespace
}  // namespace vorlik::platform
