/*
 * Checks the shape and uniqueness of ids, including across a fork, and the format and ordering of
 * timestamps.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "core/ids.hpp"
#include "core/time.hpp"

namespace vorlik {
namespace {

TEST(Ids, PrefixedAndBareShapes) {
  const std::regex prefixed(
      "^thr_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  // At sixteen random bytes each, 200 ids use 3200 bytes, so the loop also crosses refills of the
  // 1024-byte block.
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_id("thr");
    // Three for "thr", one for the underscore and 36 for the UUID.
    ASSERT_EQ(id.size(), 40u);
    ASSERT_TRUE(std::regex_match(id, prefixed)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  const std::string bare = new_id("");
  EXPECT_EQ(bare.size(), 36u);
  EXPECT_EQ(bare.find('_'), std::string::npos);
}

// Ids come from random bytes taken in blocks: a child forked half-way through a block must not
// hand out the ids its parent hands out next.
TEST(Ids, AForkedChildMakesIdsOfItsOwn) {
  (void)new_uuid_v4();
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // The id made above leaves this thread's block partly used, and the child inherits a copy of the
  // unused rest.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string id = new_uuid_v4();
    const bool written = ::write(pipe_ends[1], id.data(), id.size()) == 36;
    ::_exit(written ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  const std::string parent_id = new_uuid_v4();
  std::string child_id(36, '\0');
  // The parent's own write end is closed by now, so a child that dies early ends this read instead
  // of leaving it waiting.
  EXPECT_EQ(::read(pipe_ends[0], child_id.data(), child_id.size()), 36);
  ::close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child reports a failed write through its exit status, as a failed expectation there would
  // not reach this process.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(child_id, parent_id);
}

TEST(Timestamps, FormatCutsMillisecondsAndKeepsThreeDigits) {
  using namespace std::chrono;
  const auto base = sys_days{year{2025} / 3 / 7} + hours{9} + minutes{5} + seconds{3};
  // 42.999 ms must give 042: rounding would give 043.
  EXPECT_EQ(format_timestamp(base + milliseconds{42} + microseconds{999}),
            "2025-03-07T09:05:03.042Z");
  EXPECT_EQ(format_timestamp(base), "2025-03-07T09:05:03.000Z");
  EXPECT_EQ(compact_utc_stamp(base), "20250307T090503Z");
}

TEST(Timestamps, NowMatchesTheFormatAndSortsForward) {
  const std::regex shape(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$)");
  std::string previous = now_timestamp();
  for (int i = 0; i < 50; ++i) {
    const std::string next = now_timestamp();
    ASSERT_TRUE(std::regex_match(next, shape)) << next;
    // Fixed-width fields, largest unit first, make text order match time order. Equality is
    // allowed because two calls can fall in the same millisecond.
    ASSERT_LE(previous, next);
    previous = next;
  }
}

}  // namespace
}  // namespace vorlik
