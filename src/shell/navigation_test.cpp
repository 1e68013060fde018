#include "shell/navigation.hpp"

#include <gtest/gtest.h>

namespace vorlik::shell {
namespace {

TEST(Navigation, OnlyTheAppsOwnPagesStayInTheMainView) {
  const struct {
    const char* uri;
    Navigation expected;
  } cases[] = {
      {"vorlik://app/index.html", Navigation::stay},
      {"vorlik://app/assets/index.js", Navigation::stay},
      {"vorlik://app", Navigation::stay},
      {"vorlik://app#/settings", Navigation::stay},
      {"vorlik://app.evil/index.html", Navigation::refuse},
      {"vorlik://app@evil/index.html", Navigation::refuse},
      {"vorlik://other/index.html", Navigation::refuse},
      {"https://example.org/docs", Navigation::open_in_browser},
      {"HTTP://example.org/", Navigation::open_in_browser},
      {"vorlik-preview://artifact/x/index.html", Navigation::refuse},
      {"file:///etc/passwd", Navigation::refuse},
      {"javascript:alert(1)", Navigation::refuse},
      {"data:text/html,<p>x</p>", Navigation::refuse},
      {"about:blank", Navigation::refuse},
      {"", Navigation::refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_navigation(c.uri), c.expected) << c.uri;
}

}  // namespace
}  // namespace vorlik::shell
