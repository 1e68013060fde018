/*
 * Checks that response_for_view gives a redirect a refreshing HTML body while keeping its status
 * and other headers, and leaves an ordinary response as it was.
 */
#include "shell/preview_requests.hpp"

#include <gtest/gtest.h>

namespace vorlik::shell {
namespace {

TEST(PreviewResponseForView, RedirectsKeepStatusAndLocationAndRefreshToIt) {
  services::PreviewResponse redirect;
  redirect.status = 302;
  // The & and the quotes tell the two uses apart: the header must keep them raw, while the body
  // must show them as &amp; and &quot;.
  redirect.headers = {{"Location", "vorlik-preview://localhost/a/b/?x=1&y=\"2\""},
                      {"Content-Security-Policy", "script-src 'none'"},
                      {"Content-Type", "text/plain; charset=utf-8"}};
  const auto shown = response_for_view(redirect);
  EXPECT_EQ(shown.status, 302);
  EXPECT_EQ(shown.header("Location"), redirect.header("Location"));
  EXPECT_EQ(shown.header("Content-Security-Policy"), "script-src 'none'");
  EXPECT_EQ(shown.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(shown.body.find("<meta http-equiv=\"refresh\" content=\"0; "
                            "url=vorlik-preview://localhost/a/b/?x=1&amp;y=&quot;2&quot;\">"),
            std::string::npos)
      << shown.body;

  // Its status stays at the default, so this also relies on that default lying outside 300 to 399.
  services::PreviewResponse file;
  file.headers = {{"Content-Type", "text/html"}};
  file.body = "<p>";
  const auto same = response_for_view(file);
  EXPECT_EQ(same.body, "<p>");
  EXPECT_EQ(same.header("Content-Type"), "text/html");
}

}  // namespace
}  // namespace vorlik::shell
