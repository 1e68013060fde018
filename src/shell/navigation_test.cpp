/*
 * Checks the navigation rules as plain functions, with no window or WebKit view. The tests cover
 * both stages, the navigation before its request and the response once the frame is known, for the
 * main view and the preview window.
 */
#include "shell/navigation.hpp"

#include <gtest/gtest.h>

namespace vorlik::shell {
namespace {

TEST(Navigation, TheMainViewKeepsToTheAppAndItsPreviewFrames) {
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
      {"vorlik-preview://localhost/artifact/p/x/index.html", Navigation::stay},
      {"file:///etc/passwd", Navigation::refuse},
      {"javascript:alert(1)", Navigation::refuse},
      {"data:text/html,<p>x</p>", Navigation::refuse},
      {"about:blank", Navigation::refuse},
      {"", Navigation::refuse},
  };
  // The address is added to the failure message, since the line number is the same for every case
  // in the table.
  for (const auto& c : cases)
    EXPECT_EQ(classify_navigation(View::main, c.uri, false), c.expected) << c.uri;

  // No window is ever opened: a web link meant for one opens the browser instead.
  EXPECT_EQ(classify_navigation(View::main, "vorlik://app/index.html", true), Navigation::refuse);
  EXPECT_EQ(classify_navigation(View::main, "vorlik-preview://localhost/x", true),
            Navigation::refuse);
  EXPECT_EQ(classify_navigation(View::main, "https://example.org/", true),
            Navigation::open_in_browser);
}

// The same preview address is refused in the top frame and allowed in an inner one.
// classify_navigation cannot tell these apart, so the response check has to. A web page is refused
// even in an inner frame.
TEST(Navigation, PreviewsShowOnlyInFramesOfTheMainView) {
  const auto preview = "vorlik-preview://localhost/artifact/p/x/";
  EXPECT_TRUE(response_allowed(View::main, "vorlik://app/index.html", true));
  EXPECT_FALSE(response_allowed(View::main, preview, true));
  EXPECT_TRUE(response_allowed(View::main, preview, false));
  EXPECT_FALSE(response_allowed(View::main, "https://example.org/", false));
}

TEST(Navigation, ThePreviewWindowShowsPreviewsOnly) {
  const auto preview = "vorlik-preview://localhost/artifact/p/x/";
  EXPECT_EQ(classify_navigation(View::preview, preview, false), Navigation::stay);
  EXPECT_EQ(classify_navigation(View::preview, preview, true), Navigation::refuse);
  // Unlike in the main view, a web link here is refused and not passed to the browser.
  for (const char* other : {"vorlik://app/index.html", "https://example.org/", "about:blank"})
    EXPECT_EQ(classify_navigation(View::preview, other, false), Navigation::refuse) << other;
  EXPECT_TRUE(response_allowed(View::preview, preview, true));
  EXPECT_FALSE(response_allowed(View::preview, "vorlik://app/index.html", true));
}

}  // namespace
}  // namespace vorlik::shell
