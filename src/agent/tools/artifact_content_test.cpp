/*
 * Pins the stored text and the refusal messages of the artifact content functions, mostly through
 * tables of cases. Where a table holds whole results, successes and refusals go through the same
 * comparison, so a changed message or a missing final line break fails just as a wrong value does.
 * The functions under test touch no disk, so no test needs any setup.
 */
#include "agent/tools/artifact_content.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlik::agent::tools {
namespace {

// Every refusal of content is bad input.
std::unexpected<AppError> refusal(std::string message) {
  return fail(400, std::move(message));
}

TEST(ArtifactSlug, KeepsAsciiLettersAndDigitsJoinedByHyphens) {
  struct Case {
    json arguments;
    std::string title;
    // Takes a plain string as success and the value from refusal() as failure, which lets one
    // table hold both.
    Result<std::string> expected;
  };
  // The accented letter and the blank after it together give one hyphen. The 79-letter title is
  // cut right after its hyphen, which is then removed. A blank slug counts as absent and gives way
  // to the title, while "!!!" counts as given and is refused.
  const Case cases[] = {
      {json::object(), "Q3 Revenue — Draft!", "q3-revenue-draft"},
      {json::object(), "Café Menu", "caf-menu"},
      {json::object(), std::string(100, 'a'), std::string(80, 'a')},
      {json::object(), std::string(79, 'a') + " b", std::string(79, 'a')},
      {{{"slug", "   "}}, "From Title", "from-title"},
      {{{"slug", " My-Slug "}}, "Title", "my-slug"},
      {{{"slug", "!!!"}}, "Title", refusal("title or slug must contain letters or numbers")},
  };
  for (const auto& c : cases) EXPECT_EQ(artifact_slug(c.arguments, c.title), c.expected) << c.title;
  // The same signs as a title are accepted, because a title with nothing to keep gets a generated
  // id.
  const auto generated = artifact_slug(json::object(), "!!!");
  ASSERT_TRUE(generated);
  EXPECT_TRUE(generated->starts_with("artifact-"));
  // Nine characters of prefix and eight digits make 17, and the search below starts at 9 to look
  // at the digits alone.
  EXPECT_EQ(generated->size(), 17u);
  EXPECT_EQ(generated->find_first_not_of("0123456789abcdef", 9), std::string::npos);
}

TEST(SafeArtifactFilename, AcceptsOneVisibleNameOnly) {
  // The blanks around the second name are trimmed before the checks, and 180 bytes is exactly the
  // limit.
  for (const std::string& name :
       std::vector<std::string>{"report.pdf", " Data 2024.csv ", std::string(180, 'n')}) {
    EXPECT_TRUE(safe_artifact_filename({{"filename", name}})) << name;
  }
  // The bytes C2 85 encode a control character outside ASCII. The literal is split because a "b"
  // straight after \x85 would be read as another hex digit. The name of 181 bytes is one over the
  // limit.
  for (const std::string& name : std::vector<std::string>{".env", "../x", "a/b", "dir/", "a\tb",
                                                          "a\xC2\x85"
                                                          "b",
                                                          std::string(181, 'n'), ""}) {
    EXPECT_EQ(safe_artifact_filename({{"filename", name}}),
              refusal("file artifacts require a safe filename without directories or "
                      "control characters"))
        << name;
  }
  for (const char* name : {"index.HTML", "page.htm"}) EXPECT_TRUE(is_html_filename(name)) << name;
  // A leading dot, an earlier extension and a name without a dot must not count as HTML.
  for (const char* name : {".html", "archive.html.zip", "html"}) {
    EXPECT_FALSE(is_html_filename(name)) << name;
  }
}

TEST(CheckPrototypeHtml, WantsAWholeDocument) {
  // Text before the tag is allowed and the case of the tag does not matter; the outer blanks go
  // and one line break is added.
  EXPECT_EQ(check_prototype_html("  intro <HTML><body></body></HTML> \n"),
            "intro <HTML><body></body></HTML>\n");
  EXPECT_EQ(check_prototype_html("<!DOCTYPE html><p>x"), "<!DOCTYPE html><p>x\n");
  EXPECT_EQ(check_prototype_html("# Markdown"),
            refusal("prototype content must be a complete HTML document"));
  // The six characters of the tag bring the total to 2,000,006, just over the limit.
  EXPECT_EQ(check_prototype_html("<html>" + std::string(2'000'000, 'x')),
            refusal("HTML exceeds the 2,000,000-character limit"));
}

TEST(SanitizeSvg, RefusesActiveOrOutsideContent) {
  const std::string refused = "svg contains unsupported content: ";
  struct Case {
    std::string svg;
    Result<std::string> expected;
  };
  // onClick and the spaced, unquoted href get past the fixed strings and are caught by the
  // patterns. A local href="#a" is kept, while xlink:href is refused even when it points inside
  // the document.
  const Case cases[] = {
      {"<p>no root</p>", refusal("svg must contain an <svg> root")},
      {"<svg><SCRIPT>x</SCRIPT></svg>", refusal(refused + "<script")},
      {"<svg><rect onClick=\"x\"/></svg>", refusal(refused + "event handler attribute")},
      {"<svg><rect onload=\"x\"/></svg>", refusal(refused + "onload=")},
      {"<svg><a href=\"http://x\"/></svg>", refusal(refused + "href=\"http")},
      {"<svg><a href = http://x/></svg>", refusal(refused + "external link")},
      {"<svg><use xlink:href=\"#a\"/></svg>", refusal(refused + "xlink:href")},
      {"<svg><use href=\"#a\"/></svg>",
       "<svg><title>T &amp; &lt;x&gt; &quot;q&quot;</title>"
       "<use href=\"#a\"/></svg>\n"},
      {"<?xml version=\"1.0\"?><svg/>",
       "<?xml version=\"1.0\"?><title>T &amp; &lt;x&gt; &quot;q&quot;</title><svg/>\n"},
      {" <svg><title>Own</title></svg> ", "<svg><title>Own</title></svg>\n"},
  };
  for (const auto& c : cases) {
    // This title has characters that need escaping, which shows where it is inserted; the case
    // with its own title must come back without it.
    EXPECT_EQ(sanitize_svg(c.svg, "T & <x> \"q\""), c.expected) << c.svg;
  }
}

TEST(RasterImageSvg, WrapsValidBase64InAnSvg) {
  // The data and the type are trimmed, and the type is lower-cased. Width 0 is raised to 1, while
  // the missing height takes the default of 1024.
  EXPECT_EQ(
      raster_image_svg({{"data_base64", " iVBORw== "}, {"mime_type", " Image/PNG "}, {"width", 0}},
                       "Logo"),
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1 1024\" width=\"1\" "
      "height=\"1024\"><title>Logo</title><image width=\"100%\" height=\"100%\" "
      "preserveAspectRatio=\"xMidYMid meet\" href=\"data:image/png;base64,iVBORw==\"/>"
      "</svg>\n");
  // 10000 is clamped to 8192, but -4 takes the default of 1024 and not the lower bound. An empty
  // title is accepted here.
  const auto wide = raster_image_svg(
      {{"data_base64", "AA=="}, {"mime_type", "image/gif"}, {"width", 10000}, {"height", -4}}, "");
  ASSERT_TRUE(wide);
  EXPECT_NE(wide->find("viewBox=\"0 0 8192 1024\""), std::string::npos);
  struct Case {
    json arguments;
    std::string refusal;
  };
  // The decoder has to be strict: missing padding, a data: prefix and a line break between two
  // valid pieces are each refused.
  const Case cases[] = {
      {json::object(), "image requires svg or data_base64"},
      {{{"data_base64", "AA=="}, {"mime_type", "image/bmp"}},
       "mime_type must be image/png, image/jpeg, image/webp, or image/gif"},
      {{{"data_base64", "AA"}, {"mime_type", "image/png"}}, "data_base64 is not valid base64"},
      {{{"data_base64", "data:image/png;base64,AA=="}, {"mime_type", "image/png"}},
       "data_base64 is not valid base64"},
      {{{"data_base64", "AA==\nAA=="}, {"mime_type", "image/png"}},
       "data_base64 is not valid base64"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(raster_image_svg(c.arguments, "t"), refusal(c.refusal)) << c.arguments;
  }
}

TEST(ArtifactDocuments, MarkdownAndLinkBodies) {
  EXPECT_EQ(markdown_document("T", "  body \n"), "# T\n\nbody\n");
  EXPECT_EQ(markdown_document("T", ""), "# T\n");
  EXPECT_EQ(markdown_document("T", "# Own heading\ntext"), "# Own heading\ntext\n");
  // Without a blank after the sign this is no heading, so the title is still put on top.
  EXPECT_EQ(markdown_document("T", "#tag"), "# T\n\n#tag\n");
  // The parsed form gains a slash for the empty path, so the result can differ from the text that
  // was given.
  EXPECT_EQ(parse_link_url("https://example.com"), "https://example.com/");
  // A missing scheme, an unwanted scheme and empty text all give the same message.
  for (const char* bad : {"example.com", "ftp://example.com/x", "javascript:alert(1)", ""}) {
    EXPECT_EQ(parse_link_url(bad), refusal("link url must be a valid http(s) URL")) << bad;
  }
  EXPECT_EQ(link_document("T", "https://e.com/", ""), "# T\n\n[Open link](https://e.com/)\n");
  EXPECT_EQ(link_document("T", "https://e.com/", "n"), "# T\n\n[Open link](https://e.com/)\n\nn\n");
}

}  // namespace
}  // namespace vorlik::agent::tools
