/*
 * Captures standard error while eight threads log at once, then checks that each line read back is
 * whole.
 */
#include "core/log.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vorlik {
namespace {

TEST(Log, TaggedLinesFromManyThreadsArriveWhole) {
  const std::string payload(300, 'x');
  testing::internal::CaptureStderr();
  log_plain_line("Warning: seeding builtins failed: disk");
  {
    // The inner scope joins the threads as the vector is destroyed, so all output is written
    // before the capture is read.
    std::vector<std::jthread> writers;
    for (int t = 0; t < 8; ++t) {
      writers.emplace_back([&, t] {
        for (int i = 0; i < 100; ++i) log_line("agent", "{} {}", t, payload);
      });
    }
  }
  std::istringstream out(testing::internal::GetCapturedStderr());
  std::string line;
  ASSERT_TRUE(std::getline(out, line));
  EXPECT_EQ(line, "Warning: seeding builtins failed: disk");
  int tagged = 0;
  while (std::getline(out, line)) {
    ASSERT_TRUE(line.starts_with("[agent] ") && line.ends_with(" " + payload)) << line;
    ++tagged;
  }
  // Eight threads with 100 lines each.
  EXPECT_EQ(tagged, 800);
}

}  // namespace
}  // namespace vorlik
