/*
 * Checks which inputs are turned into a canonical preview address and which are refused, comparing
 * whole results so that status and message count too.
 */
#include "services/preview_url.hpp"

#include <gtest/gtest.h>

namespace vorlik::services {
namespace {

TEST(PreviewUrl, AcceptedFormsBecomeTheCanonicalAddress) {
  // The authority is replaced whatever it was, even "other:9" or an empty one, while query,
  // fragment and spaces come through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"vorlik-preview://localhost/artifact/p/site/",
       "vorlik-preview://localhost/artifact/p/site/"},
      {"vorlik-preview://other:9/project/p/a.html?x=1#top",
       "vorlik-preview://localhost/project/p/a.html?x=1#top"},
      {"vorlik-preview:///artifact-file/p/files/a.pdf",
       "vorlik-preview://localhost/artifact-file/p/files/a.pdf"},
      {"http://vorlik-preview.localhost/project/p/", "vorlik-preview://localhost/project/p/"},
      {"https://vorlik-preview.localhost/artifact/p/s", "vorlik-preview://localhost/artifact/p/s"},
      {"/project/p/docs/a b.html", "vorlik-preview://localhost/project/p/docs/a b.html"},
  };
  for (const auto& [input, url] : cases) EXPECT_EQ(preview_url_from_input(input), url) << input;
}

TEST(PreviewUrl, OtherInputIsNotAPreviewUrl) {
  // The cases fail at different points: some have no path, "/projects/p/" only resembles a route,
  // and the port form leaves a rest that starts with ":".
  for (const char* input :
       {"", "project/p/", "/projects/p/", "/project", "vorlik-preview://localhost",
        "http://vorlik-preview.localhost", "http://vorlik-preview.localhost:8080/project/p/",
        "https://example.com/project/p/", "vorlik://app/project/p/"}) {
    EXPECT_EQ(preview_url_from_input(input), std::unexpected(AppError{400, "Not a preview URL"}))
        << input;
  }
  // The route is valid here, so the control byte gets as far as the libcurl check; the wording
  // after the prefix is libcurl's and is not compared.
  const auto bad = preview_url_from_input("/project/p/\x01x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().status, 400);
  EXPECT_TRUE(bad.error().message.starts_with("Invalid preview URL: ")) << bad.error().message;
}

}  // namespace
}  // namespace vorlik::services
