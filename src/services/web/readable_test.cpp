/*
 * Tests the HTML reduction on its own and then the whole fetch against a loopback server. The
 * ReadablePage tests pass markup straight to readable_html. The FetchReadable fixture sets up one
 * route per situation, and its fetch() helper allows loopback addresses, without which the server
 * could not be reached; the test of refused addresses calls fetch_readable directly for that
 * reason.
 */
#include "services/web/readable.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/url_text.hpp"
#include "services/web/web_test_support.hpp"

namespace vorlik::services::web {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;

// Mixes elements that are kept with ones that are dropped, and puts extra spaces and line breaks
// inside the text, so one comparison covers layout, skipping and clean-up together.
constexpr std::string_view kRichPage = R"(<!doctype html>
<html><head><title>  My   page </title><style>p { color: red }</style></head>
<body>
  <header><a href="/">Site</a></header>
  <nav><ul><li>Home</li></ul></nav>
  <main>
    <h1>Main  title</h1>
    <p>see <a href="https://docs.example">the docs</a>
       and <strong>more</strong>.</p>
    <h2>Part</h2><h5>Small</h5>
    <ul><li>x</li><li>y</li></ul>
    <table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>
    <pre>line one
line two</pre>
    <img src="i.png" alt="picture">
    <script>var hidden = 1;</script>
    <form><input value="q"></form>
    <aside>aside text</aside>
  </main>
  <footer>footer text</footer>
</body></html>)";

// "My page" comes from the title element and "Main title" from the h1. The cells "a" and "b" join
// because td adds no break, the line break inside pre turns into a space, and h5 is written with
// three marks like h3. The image's alt text doesn't appear, as attributes aren't read.
constexpr std::string_view kRichText =
    "# My page\n\n# Main title\n\nsee the docs and more.\n\n## Part\n\n### Small\n\n- x\n\n- y\n\n"
    "ab\n\nc\n\nline one line two";

TEST(ReadablePage, ReducesARichPageToHeadingsParagraphsAndItems) {
  EXPECT_EQ(readable_html(kRichPage), kRichText);
}

TEST(ReadablePage, EdgeCasesOfTheReduction) {
  struct Case {
    std::string html;
    std::string text;
  };
  // The last two cases sit on either side of the depth limit. Body is depth 0, so the n-th nested
  // div is at depth n: with 300, the 256th is replaced by the mark and the word inside is lost;
  // with 255, the limit isn't reached and the word survives.
  const Case cases[] = {
      {"<body><nav>menu</nav><script>x()</script></body>", ""},
      {"<body><p>a</p>\n\n\n<p></p><p></p><p>b</p></body>", "a\n\nb"},
      {"<title>T</title><body><h1>T</h1></body>", "# T\n\n# T"},
      {repeated("<div>", 300) + "word", "[\u2026]"},
      {repeated("<div>", 255) + "word", "word"},
  };
  for (const auto& c : cases) EXPECT_EQ(readable_html(c.html), c.text) << c.html.substr(0, 60);
}

class FetchReadable : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.routes().Get("/page", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(kRichPage), "text/html; charset=utf-8");
    });
    server_.routes().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("<html><body>gone</body></html>", "text/html");
    });
    // Echoes the `type` parameter as the content type over a fixed JSON body, so a test can try
    // many types with one route.
    server_.routes().Get("/typed",
                         [](const httplib::Request& request, httplib::Response& response) {
                           response.set_content("{\"a\": 1}", request.get_param_value("type"));
                         });
    server_.routes().Get("/untyped", [](const httplib::Request&, httplib::Response& response) {
      response.body = "plain words";
    });
    server_.routes().Get("/huge", [](const httplib::Request&, httplib::Response& response) {
      // 3,000,000 bytes of two-byte characters shifted by one byte: the cap splits one.
      response.set_content("a" + repeated("\xC3\xA9", 1'500'000), "text/plain");
    });
    server_.routes().Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
      server_.reply_then_stall(response, "", "text/plain");
    });
    server_.start();
  }

  Result<std::string> fetch(std::string_view url, std::stop_token cancel = {}) {
    return fetch_readable(client_, url, PeerAddresses::public_or_loopback, cancel);
  }

  LoopbackHttpServer server_;
  HttpClient client_ = web_test_client();
};

// The 404 of the server becomes a 502 with the original number in the message, and the page's own
// "gone" text isn't returned.
TEST_F(FetchReadable, GivesThePageTextOrOneFailureMessage) {
  EXPECT_EQ(fetch(server_.url("/page")), std::string(kRichText));
  // The first recorded request belongs to the /page fetch above, so this has to be read as
  // front().
  const auto sent = server_.requests().front();
  EXPECT_EQ(recorded_header(sent, "Accept-Language"), "en-US,en;q=0.9");
  EXPECT_TRUE(recorded_header(sent, "User-Agent").find("Chrome/137.0.0.0") != std::string::npos);

  EXPECT_EQ(fetch(server_.url("/missing")), fail(502, "HTTP 404"));
  EXPECT_EQ(fetch("ftp://example.com/x"), fail(400, "unsupported URL scheme: ftp"));
  // Empty, without a scheme, and without a host: these fail while parsing. The ftp address above
  // parses and is turned down for its scheme, hence the different message.
  for (const std::string_view bad : {"", "example.com/page", "http://"}) {
    const auto result = fetch(bad);
    ASSERT_FALSE(result.has_value()) << bad;
    EXPECT_TRUE(result.error().message.starts_with("invalid URL: ")) << result.error();
  }
}

TEST_F(FetchReadable, DispatchesOnTheContentType) {
  struct Case {
    std::string type;
    // Empty means that the type is accepted and the body comes back unchanged.
    std::optional<std::string> refusal;
  };
  // The first type checks that case doesn't matter, and "application/ld+json" that "json" may
  // stand anywhere in the type. Bare "text" is refused because the match needs the slash of
  // "text/".
  const Case cases[] = {
      {"Text/Plain; charset=UTF-8", std::nullopt},
      {"application/ld+json", std::nullopt},
      {"application/json; charset=utf-8", std::nullopt},
      {"application/pdf", "unsupported content type: application/pdf"},
      {"text", "unsupported content type: text"},
  };
  for (const auto& c : cases) {
    // The types hold characters such as "+" and ";" that a query string would otherwise read
    // differently; a raw "+" would arrive as a space.
    const auto result = fetch(server_.url("/typed?type=" + form_encode_part(c.type)));
    if (c.refusal) {
      EXPECT_EQ(result, fail(502, *c.refusal)) << c.type;
    } else {
      EXPECT_EQ(result, std::string("{\"a\": 1}")) << c.type;
    }
  }
  EXPECT_EQ(fetch(server_.url("/untyped")), std::string("plain words"));
}

TEST_F(FetchReadable, KeepsTheFirstTwoMillionBytes) {
  const auto text = fetch(server_.url("/huge"));
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_TRUE(text->ends_with("\xC3\xA9\xEF\xBF\xBD"));
  // The cap keeps "a", 999,999 whole characters and one lone first byte: 1 + 1,999,998 + 1 bytes.
  // That last byte becomes the three-byte replacement character, giving 2,000,002.
  EXPECT_EQ(text->size(), 2'000'000U - 1 + 3);
}

TEST_F(FetchReadable, RefusesAddressesThatAreNotPublic) {
  const std::string port = std::to_string(server_.port());
  // Reaches the same server by its own address, by name and over IPv6, so the check must hold for
  // the address connected to and not just for the spelling of the host.
  for (const std::string& url : {server_.url("/page"), "http://localhost:" + port + "/page",
                                 "http://[::1]:" + port + "/page"}) {
    const auto result = fetch_readable(client_, url, PeerAddresses::public_only, {});
    ASSERT_FALSE(result.has_value()) << url;
    EXPECT_TRUE(result.error().message.starts_with("request failed: address not allowed: "))
        << result.error();
  }
  // An empty list shows that the refusal came before a request was sent, not after a reply.
  EXPECT_TRUE(server_.requests().empty());
}

// A stopped fetch reads as stopped, not as the page's failure: its status says so.
TEST_F(FetchReadable, AStoppedFetchFailsAsCancelled) {
  std::stop_source stop;
  // Declared after `stop`, so it is joined before `stop` is destroyed. The 200 ms are far below
  // the request's 8 s timeout, which keeps the two kinds of failure apart.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  const auto result = fetch(server_.url("/slow"), stop.get_token());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().status, 499) << result.error();
  // Just the ending is compared: the part before it depends on whether the stop arrived while
  // sending or while reading the body.
  EXPECT_TRUE(result.error().message.ends_with(": aborted")) << result.error();
}

}  // namespace
}  // namespace vorlik::services::web
