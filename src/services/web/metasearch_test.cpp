/*
 * Checks the fusion arithmetic on hand-built answers, then the whole search against loopback
 * servers. The RankFusion tests call fuse_results directly and compare its JSON, which pins order,
 * scores and field names at once. The MetasearchFake tests go through search(), which passes
 * sites_ so that the engines' requests land on the two fakes. Setting slow_ before a search makes
 * the DuckDuckGo page stall, which is how the deadline and cancellation tests get an engine that
 * doesn't finish.
 */
#include "services/web/metasearch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/json_text.hpp"
#include "services/web/web_test_support.hpp"

namespace vorlik::services::web {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;

EngineAnswer answer(EngineId engine, float weight, std::vector<EngineHit> hits) {
  return {engine, weight, std::move(hits)};
}

// The default title and snippet are the same for each hit, so merging two of them changes neither
// text and a case can look at scores and addresses alone.
EngineHit hit(std::string url, std::uint32_t position, std::string title = "t",
              std::string snippet = "") {
  return {std::move(url), std::move(title), std::move(snippet), position};
}

// Scores are single-precision sums, and the expected JSON shows it: positions 1 and 3 at weight 1
// give 1 + 1/3, written as 1.3333334. Hits with unusable addresses still hold their place in the
// engine's list, so the hit at position 4 scores 0.25 although two before it were dropped.
TEST(RankFusion, FusesByCanonicalAddressAndSumsWeightedRanks) {
  using E = EngineId;
  struct Case {
    const char* name;
    std::vector<EngineAnswer> answers;
    std::size_t count;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"positions 1 and 2 of two engines",
       {answer(E::duckduckgo, 1, {hit("https://h.example/p", 1)}),
        answer(E::bing, 1, {hit("https://h.example/p", 2)})},
       10,
       R"([{"url":"https://h.example/p","title":"t","snippet":"","score":1.5,"engines":["duckduckgo","bing"]}])"},
      {"http then https of one engine",
       {answer(E::duckduckgo, 1, {hit("http://h.example/a", 1), hit("https://h.example/a/", 3)})},
       10,
       R"([{"url":"https://h.example/a/","title":"t","snippet":"","score":1.3333334,"engines":["duckduckgo"]}])"},
      {"tracking pairs and fragments dropped, case of names kept",
       {answer(E::brave, 1,
               {hit("https://h.example/p?utm_source=x&id=7&gclid=y#s", 1),
                hit("https://h.example/p/?id=7", 2), hit("https://h.example/p?ID=7", 3)})},
       10,
       R"([{"url":"https://h.example/p?utm_source=x&id=7&gclid=y#s","title":"t","snippet":"","score":1.5,"engines":["brave"]},)"
       R"({"url":"https://h.example/p?ID=7","title":"t","snippet":"","score":0.33333334,"engines":["brave"]}])"},
      {"www is part of the host; unusable addresses left out",
       {answer(E::duckduckgo, 1,
               {hit("https://www.h.example/", 1), hit("ftp://h.example/", 2), hit("/relative", 3),
                hit("https://h.example/", 4)})},
       10,
       R"([{"url":"https://www.h.example/","title":"t","snippet":"","score":1.0,"engines":["duckduckgo"]},)"
       R"({"url":"https://h.example/","title":"t","snippet":"","score":0.25,"engines":["duckduckgo"]}])"},
      {"ties keep first-seen order; position 0 counts as 1; weights",
       {answer(E::duckduckgo, 1, {hit("https://a.example/", 2)}),
        answer(E::bing, 0.5F, {hit("https://b.example/", 1)}),
        answer(E::wikipedia, 0.5F, {hit("https://c.example/", 0)})},
       10,
       R"([{"url":"https://a.example/","title":"t","snippet":"","score":0.5,"engines":["duckduckgo"]},)"
       R"({"url":"https://b.example/","title":"t","snippet":"","score":0.5,"engines":["bing"]},)"
       R"({"url":"https://c.example/","title":"t","snippet":"","score":0.5,"engines":["wikipedia"]}])"},
      {"longer title and snippet win, equal ones do not; count cuts",
       {answer(E::duckduckgo, 1,
               {hit("https://a.example/", 1, "ab", "xy"), hit("https://z.example/", 2)}),
        answer(E::bing, 1, {hit("https://a.example/", 1, "cd", "longer")})},
       1,
       R"([{"url":"https://a.example/","title":"ab","snippet":"longer","score":2.0,"engines":["duckduckgo","bing"]}])"},
  };
  // `name` is printed on failure, since the JSON alone doesn't tell which rule a case was for.
  for (const auto& c : cases) {
    const SearchOutcome outcome = fuse_results(c.answers, c.count);
    EXPECT_EQ(write_json_text(outcome.hits), c.json) << c.name;
  }
}

TEST(RankFusion, ListsErrorsAndQueriedEnginesInEngineOrder) {
  // Bing's entry holds an error in place of a list. Its message reaches the JSON, the status 502
  // doesn't, and Bing still counts as queried.
  std::vector<EngineAnswer> answers = {
      answer(EngineId::duckduckgo, 1, {hit("https://a.example/", 1)}),
      {EngineId::bing, 1, fail(502, "HTTP 500")}};
  EXPECT_EQ(write_json_text(fuse_results(answers, 10)),
            R"({"hits":[{"url":"https://a.example/","title":"t","snippet":"","score":1.0,)"
            R"("engines":["duckduckgo"]}],"engineErrors":[{"engine":"bing","message":"HTTP 500"}],)"
            R"("enginesQueried":["duckduckgo","bing"]})");
}

// Every engine path on one loopback fake; one engine can be slowed down.
class MetasearchFake : public ::testing::Test {
 protected:
  // ddg_ serves one result page. others_ stands in for the rest: /search fails with status 500 and
  // the Wikipedia path answers with an empty list, so one search shows a hit, errors and an engine
  // that found nothing.
  void SetUp() override {
    // Builds a handler that looks at slow_ when a request arrives, not when the route is set up,
    // so a test can still switch it after SetUp has run.
    const auto page = [this](std::string body) {
      return [this, body](const httplib::Request&, httplib::Response& response) {
        if (slow_) return ddg_.reply_then_stall(response, "<html>", "text/html");
        response.set_content(body, "text/html");
      };
    };
    ddg_.routes().Get("/html/", page(R"(<div class="result"><h2 class="result__title">
        <a class="result__a" href="https://a.example/">A</a></h2></div>)"));
    ddg_.start();
    // Brave and Bing are both pointed at others_ and both ask for /search, so this one route makes
    // the two of them fail.
    others_.routes().Get("/search", [](const httplib::Request&, httplib::Response& response) {
      response.status = 500;
    });
    others_.routes().Get("/w/rest.php/v1/search/page",
                         [](const httplib::Request&, httplib::Response& response) {
                           response.set_content(R"({"pages": []})", "application/json");
                         });
    others_.start();
    sites_ = {ddg_.url(""),
              "duckduckgo.com",
              others_.url(""),
              others_.url(""),
              others_.url(""),
              "http",
              "localhost:" + std::to_string(others_.port())};
  }

  std::optional<SearchOutcome> search(const WebSearchConfig& config, std::string_view query,
                                      std::size_t count = 10, std::stop_token cancel = {}) {
    return metasearch(client_, config, query, count, cancel, sites_);
  }

  // Holds no API key, so a search with it asks the four keyless engines.
  static WebSearchConfig config() {
    return {default_engine_configs(), SafeSearch::moderate, {}, {}};
  }

  LoopbackHttpServer ddg_;
  LoopbackHttpServer others_;
  HttpClient client_ = web_test_client();
  EngineSites sites_;
  // Atomic because the test thread writes it while a server thread may be reading it in a handler.
  std::atomic<bool> slow_ = false;
};

// The jobs run in parallel, yet errors and queried engines must come out in the fixed engine
// order, whichever answer arrives first.
TEST_F(MetasearchFake, AsksTheEnabledEnginesAndReportsTheFailingOnes) {
  const auto outcome = search(config(), "  query  ");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(write_json_text(*outcome),
            R"({"hits":[{"url":"https://a.example/","title":"A","snippet":"","score":1.0,)"
            R"("engines":["duckduckgo"]}],"engineErrors":[{"engine":"brave","message":"HTTP 500"},)"
            R"({"engine":"bing","message":"HTTP 500"}],"enginesQueried":["duckduckgo","brave",)"
            R"("bing","wikipedia"]})");
  // The spaces around the query are gone from the request itself, so trimming happens before the
  // engine builds its address.
  EXPECT_EQ(ddg_.requests().front().target, "/html/?q=query");

  // A key brings in the API engine unless its entry is off; an engine switched off is not asked.
  WebSearchConfig keyed = config();
  keyed.brave_api_key = "k";
  keyed.engines[EngineId::bing].enabled = false;
  // The API engine comes last because it is appended after the four keyless ones.
  EXPECT_EQ(search(keyed, "q")->engines_queried,
            (std::vector<EngineId>{EngineId::duckduckgo, EngineId::brave, EngineId::wikipedia,
                                   EngineId::brave_api}));
  // The key is still set here, so an entry that is off wins over a key that is present. Bing is
  // still off too, which leaves three.
  keyed.engines[EngineId::brave_api].enabled = false;
  EXPECT_EQ(search(keyed, "q")->engines_queried.size(), 3U);

  // With no engine left there are no jobs to join, and the outcome is present but empty; nullopt
  // is kept for cancellation.
  WebSearchConfig none = config();
  for (auto& [engine, entry] : none.engines) entry.enabled = false;
  EXPECT_EQ(write_json_text(*search(none, "q")),
            R"({"hits":[],"engineErrors":[],"enginesQueried":[]})");
}

TEST_F(MetasearchFake, AnEngineThatTakesTooLongIsAbandonedAtItsDeadline) {
  slow_ = true;
  const auto started = Clock::now();
  const auto outcome = search(config(), "q");
  // The deadline is 5 s, so this leaves one second for the rest of the search.
  EXPECT_LT(Clock::now() - started, 6s);
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->engine_errors.empty());
  // DuckDuckGo is first in engine order, so its timeout is listed ahead of the HTTP errors of
  // Brave and Bing, although those arrive much sooner.
  EXPECT_EQ(outcome->engine_errors.front().engine, EngineId::duckduckgo);
  EXPECT_EQ(outcome->engine_errors.front().message, "timeout after 5s");
}

TEST_F(MetasearchFake, CancellingEndsTheSearchAtOnce) {
  slow_ = true;
  // Declared before the thread that uses it: locals are destroyed in reverse order, so the jthread
  // is joined while `stop` still exists.
  std::stop_source stop;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(300ms);
    stop.request_stop();
  });
  const auto started = Clock::now();
  EXPECT_FALSE(search(config(), "q", 10, stop.get_token()).has_value());
  // Well under the 5 s deadline, so passing shows that the stop request ended the wait and not a
  // timeout.
  EXPECT_LT(Clock::now() - started, 2s);
}

// A result page of nothing but nested elements is read within the engine's deadline.
TEST_F(MetasearchFake, AHugeNestedPageIsAnsweredInTime) {
  LoopbackHttpServer nested;
  nested.routes().Get("/html/", [](const httplib::Request&, httplib::Response& response) {
    // 2,097,152 / 6 - 1 is 349,524 tags of six bytes, or 2,097,144 bytes: just under 2 MiB, and
    // nested as deep as there are tags.
    response.set_content(repeated("<span>", (2u << 20) / 6 - 1), "text/html");
  });
  nested.start();
  sites_.duckduckgo = nested.url("");
  const auto outcome = search(config(), "q");
  ASSERT_TRUE(outcome.has_value());
  // A timeout would show up as an error of this engine. Finding no hits is fine, as the page has
  // none.
  for (const auto& error : outcome->engine_errors) EXPECT_NE(error.engine, EngineId::duckduckgo);
}

}  // namespace
}  // namespace vorlik::services::web
