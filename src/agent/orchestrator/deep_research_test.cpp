/*
 * Runs the whole research against one loopback server that plays both the search engines and the
 * pages they find, with an in-memory database. The fixture's handlers record the queries and count
 * page fetches, and its flags switch them to many distinct pages or to a page that stalls. Tests
 * set those flags or the context first, then call research() and check the returned text. The last
 * test needs no server and checks the text helpers directly.
 */
#include "agent/orchestrator/deep_research.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

#include "agent/venture/founder_blocks.hpp"
#include "core/utf8.hpp"
#include "db/open.hpp"
#include "support/loopback_engine_sites.hpp"
#include "support/loopback_http_server.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::agent::orchestrator {
namespace {

using namespace std::chrono_literals;
using vorlik::testing::LoopbackHttpServer;
using vorlik::testing::ScratchDir;

struct PageHit {
  std::string path;
  std::string title;
  std::string snippet;
};

std::string ddg_results(const std::string& base, const std::vector<PageHit>& hits) {
  std::string page;
  for (const auto& hit : hits) {
    page += fmt::format(R"(<div class="result"><h2 class="result__title"><a class="result__a"
        href="{}{}">{}</a></h2><a class="result__snippet">{}</a></div>)",
                        base, hit.path, hit.title, hit.snippet);
  }
  return page;
}

std::string bing_results(const std::string& base, const std::vector<PageHit>& hits) {
  std::string page = R"(<ol id="b_results">)";
  for (const auto& hit : hits) {
    page += fmt::format(R"(<li class="b_algo"><h2><a href="{}{}">{}</a></h2></li>)", base, hit.path,
                        hit.title);
  }
  return page + "</ol>";
}

// Search services and the pages they find on one loopback fake. By default each query finds
// /good (also on Bing, so two engines found it) and /blocked; `per_query` gives every query six
// pages of its own instead.
class DeepResearch : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.routes().Get(
        "/html/", [this](const httplib::Request& request, httplib::Response& response) {
          const std::string query = request.get_param_value("q");
          {
            // The angles are searched at the same time, so handlers may run on several server
            // threads at once.
            std::lock_guard lock(mutex_);
            queries_.insert(query);
          }
          // "short" is under the 40-byte bound, so the note must come from the page itself;
          // "blocked snippet" has to stand in for a page that can't be read.
          std::vector<PageHit> hits = {{"/good", "Good page", "short"},
                                       {"/blocked", "Blocked page", "blocked snippet"}};
          if (per_query_) {
            hits.clear();
            // The path holds the length of the query, so queries of different lengths share no
            // address and none of their hits are dropped as duplicates.
            for (int i = 0; i < 6; ++i)
              hits.push_back({fmt::format("/page/{}/{}", query.size(), i), "P", ""});
          }
          response.set_content(ddg_results(server_.url(""), hits), "text/html");
        });
    server_.routes().Get(
        "/search", [this](const httplib::Request& request, httplib::Response& response) {
          // Several engines ask at this path; the parameter tells Bing's request apart, and the
          // others get a page without hits.
          const bool bing = request.has_param("adlt");
          response.set_content(bing && !per_query_
                                   ? bing_results(server_.url(""), {{"/good", "Good page", ""}})
                                   : "<html></html>",
                               "text/html");
        });
    server_.routes().Get("/good", [this](const httplib::Request&, httplib::Response& response) {
      if (stall_pages_) return server_.reply_then_stall(response, "<html>", "text/html");
      // The heading is 46 characters, long enough to be taken if headings were not skipped, and
      // "tiny" is too short. The third line has 56 and must become the note.
      response.set_content(
          "<html><body><h1>A heading that is long enough but is a heading</h1><p>tiny</p>"
          "<p>This page line is long enough to serve as a source note.</p></body></html>",
          "text/html");
    });
    server_.routes().Get("/blocked", [](const httplib::Request&, httplib::Response& response) {
      response.status = 403;
    });
    server_.routes().Get(
        R"(/page/.*)", [this](const httplib::Request&, httplib::Response& response) {
          ++page_fetches_;
          response.set_content("<p>Plenty of words on this page to make a long line of text.</p>",
                               "text/html");
        });
    server_.start();
    context_.web.sites = testing::loopback_engine_sites(server_);
  }

  std::string research(const json& arguments) { return exec_deep_research(context_, arguments); }

  static std::string today() { return fmt::format("{:%Y-%m-%d}", fmt::gmtime(std::time(nullptr))); }

  LoopbackHttpServer server_;
  ScratchDir dir_;
  // Uses dir_, so it has to be declared after it. The pages live on loopback, which is why
  // page_peers must admit such addresses.
  DeepResearchContext context_{.web = {.db_path = dir_ / "vorlik.db",
                                       .db = db::open_memory_database().value(),
                                       .page_peers = PeerAddresses::public_or_loopback}};
  std::mutex mutex_;
  std::set<std::string> queries_;
  // Handlers read both flags without the lock, so a test must set them before it calls research().
  bool per_query_ = false;
  bool stall_pages_ = false;
  std::atomic<int> page_fetches_ = 0;
};

// The padded question must be trimmed before the queries are built. Its three searches find the
// same two addresses, so two sources remain, and the one both engines found is rated "medium".
TEST_F(DeepResearch, WithoutAnglesSearchesThreeWaysAndWritesTheDigest) {
  const std::string base = server_.url("");
  const std::string result = research({{"question", "  solar kettles  "}});
  EXPECT_EQ(queries_, (std::set<std::string>{"solar kettles", "solar kettles market evidence data",
                                             "solar kettles alternatives reviews complaints"}));
  // Doubled braces are fmt escapes; {0} is the date and {1} the server's base. Keys stand in
  // ascending order, because the block is compared as exact text.
  const std::string evidence = fmt::format(
      R"({{"assumptions":[],"evidence":[{{"claim":"This page line is long enough to serve as a source note.",)"
      R"("confidence":"medium","contradicts":[],"date":"{0}","relevance":"Source accessibility was )"
      R"(checked and multi-engine corroboration was used when available.","source":"{1}/good",)"
      R"("source_type":"web","supports":[]}},{{"claim":"blocked snippet","confidence":"low",)"
      R"("contradicts":[],"date":"{0}","relevance":"Source accessibility was checked and )"
      R"(multi-engine corroboration was used when available.","source":"{1}/blocked",)"
      R"("source_type":"web","supports":[]}}]}})",
      today(), base);
  EXPECT_EQ(result,
            fmt::format("# Deep research digest\n\n**Question:** solar kettles\n\n## Source notes\n"
                        "\n1. **Good page** \u2014 [{0}/good]({0}/good)\n"
                        "   This page line is long enough to serve as a source note.\n"
                        "\n2. **Blocked page** \u2014 [{0}/blocked]({0}/blocked)\n"
                        "   blocked snippet\n"
                        "   **Coverage gap:** Fetch blocked or failed: HTTP 403\n"
                        "\n## Harness limits\n\nAngles run: 3/5. Sources retained: 2/12. "
                        "Fetches capped at 12. Blocked or failed fetches: 1.\n"
                        "\n## Sub-agent verification appendix\n\nSub-agent context was "
                        "unavailable; direct bounded search and fetch verification was used.\n"
                        "\n```evidence-json\n{1}\n```\n",
                        base, evidence));

  // The founder side reads the block back as one row per source.
  const auto blocks = parse_machine_blocks(result);
  ASSERT_EQ(blocks.payloads.size(), 1U);
  ASSERT_EQ(blocks.payloads[0].evidence.size(), 2U);
  EXPECT_EQ(blocks.payloads[0].evidence[1].source, base + "/blocked");
  EXPECT_EQ(blocks.payloads[0].evidence[0].date, today());

  // A blank question is refused even with usable angles, and an array in place of the arguments
  // object ends in the same error.
  EXPECT_EQ(research({{"question", "   "}, {"angles", {"a"}}}),
            "Error: question must not be empty");
  EXPECT_EQ(research(json::array()), "Error: question must not be empty");
}

TEST_F(DeepResearch, FetchesAtMostTwelveNewAddresses) {
  per_query_ = true;
  // Of the nine entries the two blank ones and the number are skipped, five are taken and "ffffff"
  // is over the cap. The 10 is pulled down to 6, so five angles offer 30 addresses, of which 12
  // are fetched.
  const std::string result =
      research({{"question", "q"},
                {"angles", {"a", " ", "bb", 7, "ccc", "", "dddd", "eeeee", "ffffff"}},
                {"sources_per_angle", 10}});
  EXPECT_EQ(queries_, (std::set<std::string>{"a", "bb", "ccc", "dddd", "eeeee"}));
  EXPECT_EQ(page_fetches_, 12);
  EXPECT_NE(result.find("Angles run: 5/5. Sources retained: 12/12."), std::string::npos) << result;
}

// The stub answers by the number of calls so far, so a change in the order of the three stages
// shows up in the tasks checked below.
TEST_F(DeepResearch, SubAgentsResearchVerifyAndSynthesiseInOrder) {
  std::vector<json> calls;
  std::string synthesis = "Synthesis text\n```evidence-json\n{\"evidence\":[]}\n```";
  context_.spawn_tool = [&] {
    return tools::ToolDefinition{.name = "spawn_agent", .executor = [&](const json& arguments) {
                                   calls.push_back(arguments);
                                   return calls.size() == 1   ? std::string("NOTES")
                                          : calls.size() == 2 ? std::string("VERIFIED")
                                                              : synthesis;
                                 }};
  };
  std::string result = research({{"question", "q"}, {"angles", {"x", "y"}}});
  ASSERT_EQ(calls.size(), 3U);
  EXPECT_EQ(calls[0]["agents"].size(), 2U);
  EXPECT_EQ(calls[0]["agents"][1]["label"], "Research angle 2");
  EXPECT_EQ(calls[0]["agents"][1]["agent_name"], "Market Research Agent");
  EXPECT_TRUE(calls[0]["agents"][1]["task"].get<std::string>().ends_with("blocked sources: y"));
  EXPECT_EQ(calls[1]["agents"][0]["label"], "Adversarial verifier");
  EXPECT_EQ(calls[1]["agents"][0]["agent_name"], "Risk Agent");
  EXPECT_TRUE(calls[1]["agents"][0]["task"].get<std::string>().ends_with("\n\nNOTES"));
  EXPECT_TRUE(calls[2]["agents"][0]["task"].get<std::string>().ends_with(
      "SEARCH NOTES\nNOTES\n\nVERIFICATION\nVERIFIED"));
  // The synthesis came with an evidence block of its own. Finding "VERIFIED" right after the
  // heading text shows that block was removed.
  EXPECT_NE(result.find("\n## Sub-agent synthesis\n\nSynthesis text\n\n## Adversarial "
                        "verification\n\nVERIFIED\n```evidence-json"),
            std::string::npos)
      << result;

  // A huge appendix is cut; the evidence block still closes the result whole.
  calls.clear();
  // Longer than the whole result may be, so the appendix must be cut. The calls were cleared above
  // so that the stub's third answer is this text again.
  synthesis = std::string(40'000, 's');
  result = research({{"question", "q"}, {"angles", {"x"}}});
  EXPECT_EQ(count_scalars(result) <= 16'000 + 1, true);
  const std::size_t block = result.find("\n```evidence-json\n");
  ASSERT_NE(block, std::string::npos);
  EXPECT_TRUE(result.substr(0, block).ends_with("\n\u2026[verification appendix truncated]\n"));
  EXPECT_TRUE(result.ends_with("]}\n```\n"));
}

TEST_F(DeepResearch, CancellingWhilePagesAreFetchedAbortsTheResearch) {
  stall_pages_ = true;
  std::stop_source stop;
  context_.web.abort = stop.get_token();
  std::jthread canceller([&] {
    // The wait gives the searches time to finish, so that the cancel arrives while /good is
    // stalling.
    std::this_thread::sleep_for(1s);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(research({{"question", "q"}}), "Error: deep research aborted");
  // One second passes before the cancel, so this bound shows that the research returns without
  // waiting for the stalled page.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

TEST(DeepResearchText, CutsByCharactersAndStripsMachineBlocks) {
  EXPECT_EQ(cut_chars_with_marker("abcdef", 6, "…"), "abcdef");
  // The ellipsis is three bytes in UTF-8 but one character, so five letters fit beside it;
  // counting bytes would leave three.
  EXPECT_EQ(cut_chars_with_marker("abcdefg", 6, "\u2026"), "abcde\u2026");
  EXPECT_EQ(cut_chars_with_marker("abcdefg", 2, "[cut]"), "[c");
  // The second block has text after its tag and sits in the middle of a line. The line breaks
  // around the first one stay, hence the blank line.
  EXPECT_EQ(strip_machine_blocks("  a\n```evidence-json\n{}\n```\nb```vorlik-artifact x\ny```  "),
            "a\n\nb");
}

}  // namespace
}  // namespace vorlik::agent::orchestrator
