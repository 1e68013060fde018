/*
 * Checks that started threads carry their names and that a task's outcome, value or exception,
 * reaches its future.
 */
#include "core/threads.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <string>

namespace vorlik {
namespace {

std::string this_thread_name() {
  // Zeroed, so a failed lookup yields an empty name.
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(Threads, StartedThreadsCarryTheirNameCutToTheKernelsLimit) {
  // Declared before the handles so that they outlive the threads writing to them; the end of the
  // block joins both threads before the names are read.
  std::string short_name, long_name;
  {
    auto a = start_thread("pump", [&] { short_name = this_thread_name(); });
    auto b = start_thread("repo-scan-walker-7", [&] { long_name = this_thread_name(); });
    ASSERT_TRUE(a.has_value() && b.has_value());
  }  // joined here
  EXPECT_EQ(short_name, "pump");
  EXPECT_EQ(long_name, "repo-scan-walke");
}

TEST(Threads, TaskFutureYieldsTheValueOrTheException) {
  auto value = start_task("answer", [] { return 42; });
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->get(), 42);

  auto thrown = start_task("thrower", []() -> int { throw std::runtime_error("boom"); });
  ASSERT_TRUE(thrown.has_value());
  EXPECT_THROW(thrown->get(), std::runtime_error);
}

}  // namespace
}  // namespace vorlik
