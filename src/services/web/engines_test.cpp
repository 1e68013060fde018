/*
 * Checks the engines at three levels: the requests they build, the hits they read from fixed HTML,
 * and whole searches against a loopback server. The first two call plain functions and need no
 * network. The last go through the EngineFake fixture, where a test sets the next reply, runs a
 * search and compares the result or the requests the server recorded. The expected lists are
 * exact, so a change in the order of pairs, the wording of an error or the numbering of hits shows
 * up here.
 */
#include "services/web/engines.hpp"

#include <gtest/gtest.h>

#include "services/web/web_test_support.hpp"
#include "support/loopback_engine_sites.hpp"

namespace vorlik::services::web {
namespace {

using testing::LoopbackHttpServer;

SearchOptions options_for(std::string query, std::optional<std::string> locale,
                          SafeSearch level = SafeSearch::moderate) {
  // The braces fill SearchOptions by position, so this order must follow its members: query,
  // locale, safe search level.
  return {std::move(query), std::move(locale), level};
}

// Gives a braced list of pairs a type that can be compared, and the call's parentheses keep the
// commas inside from splitting the arguments of EXPECT_EQ.
std::vector<std::pair<std::string, std::string>> P(
    std::initializer_list<std::pair<std::string, std::string>> pairs) {
  return pairs;
}

TEST(EngineRequests, CarryEachEnginesPairsAndHeaders) {
  const EngineSites sites;
  const auto en_us = options_for("rust async", "en-US", SafeSearch::off);

  // DuckDuckGo takes region before language, so "en-US" becomes "us-en"; the level "off" is sent
  // as -2.
  EXPECT_EQ(duckduckgo_request(sites, en_us).pairs,
            P({{"q", "rust async"}, {"kl", "us-en"}, {"kp", "-2"}}));
  // "de" has no region, so kl is left out, while the strict level still adds kp.
  EXPECT_EQ(duckduckgo_request(sites, options_for("q", "de", SafeSearch::strict)).pairs,
            P({{"q", "q"}, {"kp", "1"}}));
  // The moderate level is the default here and adds no pair, so only the query is left.
  EXPECT_EQ(duckduckgo_request(sites, options_for("q", std::nullopt)).pairs, P({{"q", "q"}}));

  // Bing gets the locale whole and unchanged as its market.
  EXPECT_EQ(bing_request(sites, en_us).pairs,
            P({{"q", "rust async"}, {"adlt", "off"}, {"mkt", "en-US"}}));
  // Only the names are collected, since the list below pins which headers are sent and in what
  // order, not their values.
  const std::vector<std::string> bing_names = [&] {
    std::vector<std::string> names;
    for (const auto& header : bing_request(sites, en_us).headers) names.push_back(header.name);
    return names;
  }();
  EXPECT_EQ(bing_names,
            (std::vector<std::string>{"User-Agent", "Accept-Language", "Accept", "Sec-Fetch-Dest",
                                      "Sec-Fetch-Mode", "Sec-Fetch-Site", "Sec-Fetch-User",
                                      "Upgrade-Insecure-Requests", "sec-ch-ua", "sec-ch-ua-mobile",
                                      "sec-ch-ua-platform"}));
  const auto bing_headers = bing_request(sites, en_us).headers;
  // Indexes 8 and 10 are sec-ch-ua and sec-ch-ua-platform in the list above, so a change to that
  // order has to be made here too.
  EXPECT_EQ(bing_headers[8].value.size(), 65U);
  EXPECT_EQ(bing_headers[10].value, "\"macOS\"");

  // Brave carries the level in a header, not in a pair. back() expects that header to be the last
  // one.
  const auto brave = brave_request(sites, options_for("q", "en-US", SafeSearch::strict));
  EXPECT_EQ(brave.pairs, P({{"q", "q"}, {"source", "web"}}));
  EXPECT_EQ(brave.headers.back().value, "safesearch=strict");

  // The lower-case region of "pt-br" must arrive as "BR", and the country pair must come last.
  const auto api = brave_api_request(sites, options_for("q", "pt-br", SafeSearch::strict), "K");
  EXPECT_EQ(api.pairs,
            P({{"q", "q"}, {"count", "20"}, {"safesearch", "strict"}, {"country", "BR"}}));
  EXPECT_EQ(api.headers, (std::vector<HttpHeader>{{"X-Subscription-Token", "K"},
                                                  {"Accept", "application/json"}}));
  // Without a region the count stays at three: q, count and safesearch.
  EXPECT_EQ(brave_api_request(sites, options_for("q", "fr"), "K").pairs.size(), 3U);

  for (const auto& [locale, edition] :
       std::vector<std::pair<std::optional<std::string>, std::string>>{
           {"en-US", "https://en."},
           {"pt-br", "https://pt."},
           {std::nullopt, "https://en."},
           {"-x", "https://en."},
           {"fr", "https://fr."}}) {
    const auto request = wikipedia_request(sites, options_for("q", locale));
    ASSERT_TRUE(request.has_value());
    EXPECT_TRUE(request->address.starts_with(edition)) << request->address;
    EXPECT_TRUE(request->address.ends_with("wikipedia.org/w/rest.php/v1/search/page"));
  }
  // A space, a slash and an at sign each make the language part unusable. In "e n-US" the fault
  // lies before the dash, the only part that is checked.
  for (const std::string bad : {"e n-US", "x/evil.test#", "a@b"}) {
    EXPECT_FALSE(wikipedia_request(sites, options_for("q", bad)).has_value()) << bad;
  }
}

TEST(EngineRequests, ShareTheBrowserChoiceAndLanguage) {
  // Lengths 9, 10 and 11 leave remainders 0, 1 and 2 by three, so these lines walk through the
  // whole table.
  EXPECT_EQ(user_agent_for("123456789"), kUserAgents[0]);
  EXPECT_EQ(user_agent_for("1234567890"), kUserAgents[1]);
  EXPECT_EQ(user_agent_for("12345678901"), kUserAgents[2]);
  // One accented character but two bytes, so entry 2 shows that bytes are counted.
  EXPECT_EQ(user_agent_for("\xC3\xA9"), kUserAgents[2]);
  EXPECT_EQ(user_agent_for(""), kUserAgents[0]);
  EXPECT_EQ(accept_language(std::nullopt), "en-US,en;q=0.9");
  EXPECT_EQ(accept_language("de-DE"), "de-DE,de;q=0.7,en;q=0.3");
  EXPECT_EQ(accept_language("fr"), "fr,fr;q=0.7,en;q=0.3");
  // The dash makes the region present but empty, which differs from the none that a locale without
  // a dash gives.
  EXPECT_EQ(region_part("en-"), std::optional<std::string_view>(""));
  EXPECT_EQ(region_part("zh-Hant-TW"), std::optional<std::string_view>("Hant"));
}

TEST(HtmlEngines, ReadTheResultBlocksOfEachPage) {
  const auto ddg = duckduckgo_hits(R"(
    <div class="result result--ad"><h2 class="result__title"><a class="result__a" href="https://ad.example/">Ad</a></h2></div>
    <div class="result"><h2 class="result__title"><a class="result__a" href="//duckduckgo.com/l/?uddg=https%3A%2F%2Fa.example%2Fx%3Fy%3D1&rut=z">A <b>one</b></a></h2>
      <a class="result__snippet">snip <b>a</b></a></div>
    <div class="result"><h2 class="result__title"><a class="result__a" href="//duckduckgo.com/l/?rut=z">No target</a></h2></div>
    <div class="result"><h2 class="result__title"><a class="result__a" href="/relative">Rel</a></h2></div>
    <div class="result"><h2 class="result__title"><a class="result__a" href="https://b.example/"> </a></h2></div>
    <div class="result"><h2 class="result__title"><a class="result__a" href="https://c.example/">C</a></h2></div>)",
                                   "duckduckgo.com");
  // Of six blocks two survive. The ad, the redirect without a uddg value, the relative link and
  // the blank title are each dropped without failing the page.
  ASSERT_EQ(ddg.size(), 2U);
  // The target is the percent-decoded uddg value, and the rut pair after it is not part of it.
  EXPECT_EQ(ddg[0].url, "https://a.example/x?y=1");
  EXPECT_EQ(ddg[0].title, "A one");
  EXPECT_EQ(ddg[0].snippet, "snip a");
  EXPECT_EQ(ddg[0].position, 1U);
  EXPECT_EQ(ddg[1].url, "https://c.example/");
  EXPECT_EQ(ddg[1].snippet, "");
  // The sixth block gets rank 2, because only blocks that are kept are counted.
  EXPECT_EQ(ddg[1].position, 2U);

  // "https://a.example/" in URL-safe base64 without padding: aHR0cHM6Ly9hLmV4YW1wbGUv
  const auto bing = bing_hits(R"(<ol id="b_results">
    <li class="b_algo"><h2><a href="https://www.bing.com/ck/a?u=a1aHR0cHM6Ly9hLmV4YW1wbGUv&p=1">A</a></h2><p>about a</p></li>
    <li class="b_algo"><h2><a href="https://www.bing.com/ck/a?u=a2aHR0cHM6Ly9hLmV4YW1wbGUv">two</a></h2></li>
    <li class="b_algo"><h2><a href="https://www.bing.com/ck/a?u=a1aHR0cHM6Ly9hLmV4YW1wbGU=">padded</a></h2></li>
    <li class="b_algo"><h2><a href="https://www.bing.com/ck/a?p=1">none</a></h2></li>
    <li class="b_algo"><h2><a href="/relative">rel</a></h2></li>
    <li class="b_algo"><h2><a href="https://d.example/page">D</a></h2></li></ol>)");
  // The first link decodes because its u value is "a1" followed by unpadded base64. The "a2"
  // prefix, the padded value, the link with no u and the relative link are dropped; the last item
  // is a direct address and is taken as it stands.
  ASSERT_EQ(bing.size(), 2U);
  EXPECT_EQ(bing[0].url, "https://a.example/");
  EXPECT_EQ(bing[0].snippet, "about a");
  EXPECT_EQ(bing[1].url, "https://d.example/page");
  EXPECT_EQ(bing[1].position, 2U);

  const auto brave = brave_hits(R"(
    <div class="snippet" data-type="web"><a href="/only-relative"><div class="title">R</div></a></div>
    <div class="snippet" data-type="web"><a href="https://e.example/">no title</a></div>
    <div class="snippet" data-type="news"><a href="https://n.example/"><div class="title">N</div></a></div>
    <div class="snippet" data-type="web"><a href="https://f.example/"><div class="title">F</div></a><div class="content">about f</div></div>)");
  // A web block needs an absolute link and a title, so the first two fall out, and the third is of
  // type news. The fourth block is thus the only hit and has rank 1.
  ASSERT_EQ(brave.size(), 1U);
  EXPECT_EQ(brave[0].url, "https://f.example/");
  EXPECT_EQ(brave[0].title, "F");
  EXPECT_EQ(brave[0].snippet, "about f");
  EXPECT_EQ(brave[0].position, 1U);
}

// One fake serves every engine's path; the reply of each path is set per test.
class EngineFake : public ::testing::Test {
 protected:
  void SetUp() override {
    // "/search" answers for both Bing and Brave, which differ only in the pairs and headers they
    // send.
    for (const char* path :
         {"/html/", "/search", "/res/v1/web/search", "/w/rest.php/v1/search/page"}) {
      server_.routes().Get(path,
                           [this](const httplib::Request& request, httplib::Response& response) {
                             // The server may run this on another thread than the test, so the
                             // reply fields and the saved host are touched under the mutex.
                             std::lock_guard lock(mutex_);
                             response.status = status_;
                             response.set_content(body_, content_type_);
                             // The Wikipedia edition shows only in the host name, not in the path,
                             // hence the copy.
                             last_host_ = request.get_header_value("Host");
                           });
    }
    server_.start();
    sites_ = testing::loopback_engine_sites(server_);
  }

  void reply(int status, std::string body, std::string type = "text/html") {
    // One lock covers all three fields, so a request never sees the status of one reply with the
    // body of another. The reply then stays in force until the next call.
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    content_type_ = std::move(type);
  }

  EngineResult search(EngineId engine, const SearchOptions& options = {"q", std::nullopt}) {
    // The context keeps references to client_ and sites_, which as members of the fixture outlive
    // the call. The empty stop token passed below can never ask for a stop.
    const EngineContext context{client_, sites_, std::string("KEY")};
    return search_engine(engine, context, options, {});
  }

  LoopbackHttpServer server_;
  HttpClient client_ = web_test_client();
  EngineSites sites_;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  std::string content_type_ = "text/html";
  std::string last_host_;
};

TEST_F(EngineFake, TheFakeSeesEachEnginesRequest) {
  reply(200, "<html></html>");
  const auto options = options_for("rust async", "en-US", SafeSearch::off);
  // The order of the searches in this test fixes the indexes into `seen` further down: DuckDuckGo,
  // Bing, Brave, Wikipedia, then the Brave API.
  for (const EngineId engine : {EngineId::duckduckgo, EngineId::bing, EngineId::brave}) {
    // A page without result blocks is a success with an empty list, not an error.
    EXPECT_EQ(search(engine, options), EngineResult(std::vector<EngineHit>{}));
  }
  reply(200, R"({"pages": []})", "application/json");
  EXPECT_EQ(search(EngineId::wikipedia, options), EngineResult(std::vector<EngineHit>{}));
  // The language of "en-US" becomes the first label of the loopback host, just as it does with the
  // real domain.
  EXPECT_EQ(last_host_, "en.localhost:" + std::to_string(server_.port()));
  reply(200, "{}", "application/json");
  EXPECT_EQ(search(EngineId::brave_api, options), EngineResult(std::vector<EngineHit>{}));

  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 5U);
  // The space in the query travels as a plus sign, and the pairs keep the order their builder gave
  // them.
  EXPECT_EQ(seen[0].target, "/html/?q=rust+async&kl=us-en&kp=-2");
  EXPECT_EQ(seen[1].target, "/search?q=rust+async&adlt=off&mkt=en-US");
  EXPECT_EQ(seen[2].target, "/search?q=rust+async&source=web");
  EXPECT_EQ(seen[3].target, "/w/rest.php/v1/search/page?q=rust+async&limit=3");
  EXPECT_EQ(seen[4].target, "/res/v1/web/search?q=rust+async&count=20&safesearch=off&country=US");
  // "rust async" has ten bytes, so the four engines that pose as a browser all use entry 1. The
  // fifth request is left out as it names no browser.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(recorded_header(seen[i], "User-Agent"), kUserAgents[1]) << i;
  }
  EXPECT_EQ(recorded_header(seen[0], "Accept-Language"), "en-US,en;q=0.7,en;q=0.3");
  EXPECT_EQ(recorded_header(seen[1], "Sec-Fetch-Mode"), "navigate");
  EXPECT_EQ(recorded_header(seen[2], "Cookie"), "safesearch=off");
  // Wikipedia's request holds no language header, so nothing is recorded for it.
  EXPECT_EQ(recorded_header(seen[3], "Accept-Language"), "");
  EXPECT_EQ(recorded_header(seen[4], "X-Subscription-Token"), "KEY");
  // The Brave API request sets no agent of its own, and the client's name is what arrives.
  EXPECT_EQ(recorded_header(seen[4], "User-Agent"), "vorlik");
}

TEST_F(EngineFake, ResultPagesFailWithOneText) {
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  // The first row shows that case does not matter for the markers. The fourth shows that a 403
  // counts as blocked whatever its page holds. In the last the body is one byte over the cap, and
  // that error wins over the status, because a result page is read before its status is judged.
  const Case cases[] = {
      {200, "<p>Our systems detected UNUSUAL Traffic</p>", "captcha/anomaly page returned"},
      {200, "<div class=\"captcha\"></div>", "captcha/anomaly page returned"},
      {429, "<p>slow down</p>", "blocked by upstream (HTTP 429)"},
      {403, "<p>results</p>", "blocked by upstream (HTTP 403)"},
      {404, "", "HTTP 404"},
      {403, std::string(kEngineBodyLimit + 1, 'x'), "response exceeded 2097152 bytes"},
  };
  for (const auto& c : cases) {
    reply(c.status, c.body);
    EXPECT_EQ(search(EngineId::duckduckgo), EngineResult(fail(502, c.error))) << c.error;
  }
  // Exactly at the cap the body is still accepted, and as it has no result blocks the search
  // succeeds with no hits.
  reply(200, std::string(kEngineBodyLimit, 'x'));
  EXPECT_TRUE(search(EngineId::bing).has_value());
}

TEST_F(EngineFake, ApiEnginesReadTheirReplies) {
  struct Case {
    EngineId engine;
    int status;
    std::string body;
    std::string error;
  };
  // The first body is over the cap, yet the answer is about the key, since the API engines judge
  // the status before they read. The last row parses as JSON but lacks a required field, so a
  // status of 200 still ends in a failure.
  const Case failures[] = {
      {EngineId::brave_api, 403, std::string(3'000'000, 'x'), "API key rejected"},
      {EngineId::brave_api, 401, "", "API key rejected"},
      {EngineId::brave_api, 429, "", "API rate limit exceeded"},
      {EngineId::brave_api, 500, "", "HTTP 500"},
      {EngineId::wikipedia, 503, "", "HTTP 503"},
      {EngineId::wikipedia, 200, "{}", "bad JSON: missing field `pages`"},
  };
  for (const auto& c : failures) {
    reply(c.status, c.body, "application/json");
    EXPECT_EQ(search(c.engine), EngineResult(fail(502, c.error))) << c.error;
  }
  reply(200, R"({"web": {"results": [{"title": "T"}]}})", "application/json");
  const auto missing = search(EngineId::brave_api);
  ASSERT_FALSE(missing.has_value());
  // Only the prefix and the name of the missing field are checked, which leaves the rest of the
  // wording free.
  EXPECT_TRUE(missing.error().message.starts_with("bad JSON: ")) << missing.error();
  EXPECT_NE(missing.error().message.find("url"), std::string::npos) << missing.error();

  // No web part, a web part without results and a null web part each mean no hits.
  for (const std::string empty : {"{}", R"({"web": {}})", R"({"web": null})"}) {
    reply(200, empty, "application/json");
    EXPECT_EQ(search(EngineId::brave_api), EngineResult(std::vector<EngineHit>{})) << empty;
  }
  // The tags in the first description must come through untouched, and the null in the second must
  // read as empty text.
  reply(200, R"({"web": {"results": [{"url": "https://a/", "title": "A", "description": "<b>x</b>"},
                                     {"url": "https://b/", "title": "B", "description": null}]}})",
        "application/json");
  EXPECT_EQ(search(EngineId::brave_api),
            EngineResult(std::vector<EngineHit>{{"https://a/", "A", "<b>x</b>", 1},
                                                {"https://b/", "B", "", 2}}));

  // Five pages are sent so that the cut to three shows. The first excerpt loses its tags, has its
  // line break and space joined into one space and keeps "&amp;" as it is. The second holds tags
  // alone and gives way to its description; the third has neither text and ends up empty.
  reply(200, R"({"pages": [
      {"key": "Hello_World", "title": "Hello", "excerpt": "<span class=\"m\">Hello</span>\n world &amp;"},
      {"key": "B", "title": "B", "excerpt": "<b></b>", "description": "desc"},
      {"key": "C", "title": "C"}, {"key": "D", "title": "D"}, {"key": "E", "title": "E"}]})",
        "application/json");
  const auto pages = search(EngineId::wikipedia);
  ASSERT_TRUE(pages.has_value()) << pages.error().message;
  // Page links are expected under the edition that was asked, so the host carries "en." and the
  // fake's port.
  const std::string edition = "http://en.localhost:" + std::to_string(server_.port());
  EXPECT_EQ(*pages, (std::vector<EngineHit>{
                        {edition + "/wiki/Hello_World", "Hello", "Hello world &amp;", 1},
                        {edition + "/wiki/B", "B", "desc", 2},
                        {edition + "/wiki/C", "C", "", 3}}));
  // The fake would still answer 200, but the space in the language stops the search before
  // anything is sent, hence 400 and not 502.
  EXPECT_EQ(search(EngineId::wikipedia, options_for("q", "e n")),
            EngineResult(fail(400, "request failed: invalid URL")));
}

}  // namespace
}  // namespace vorlik::services::web
