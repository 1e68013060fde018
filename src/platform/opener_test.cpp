/*
 * Checks that refused input gets status 400: open_url for other schemes and for text that looks
 * like a command-line option, reveal_path for a relative path.
 */
#include "platform/opener.hpp"

#include <gtest/gtest.h>

namespace vorlik::platform {
namespace {

TEST(Opener, RefusesWhatIsNotAWebAddressBeforeStartingAnything) {
  for (const char* url : {"file:///etc/passwd", "--help", "javascript:alert(1)", "ftp://x", ""}) {
    auto opened = open_url(url);
    ASSERT_FALSE(opened.has_value()) << url;
    EXPECT_EQ(opened.error().status, 400) << url;
  }
  EXPECT_EQ(reveal_path("relative/file.txt").error().status, 400);
}

}  // namespace
}  // namespace vorlik::platform
