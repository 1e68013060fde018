/*
 * Runs both web executors against a loopback server that plays the search engines and a few
 * awkward pages. The route handlers read the fixture's fields on each request, so a test changes
 * hits or failures between two searches without restarting anything. The search tests compare the
 * text a model would read; the fetch tests cover refused addresses, a redirect and a cancelled
 * transfer. Fetches refuse loopback by default, so tests that need the fake server's pages must
 * first widen page_peers.
 */
#include "agent/tools/web_tools.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "db/open.hpp"
#include "support/loopback_engine_sites.hpp"
#include "support/loopback_http_server.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::agent::tools {
namespace {

using namespace std::chrono_literals;
using vorlik::testing::LoopbackHttpServer;
using vorlik::testing::ScratchDir;

// Only the first result carries a snippet, so a listing of two covers a hit with the indented line
// and one without it.
std::string ddg_page(int hits) {
  std::string page;
  for (int i = 1; i <= hits; ++i) {
    page += fmt::format(R"(<div class="result"><h2 class="result__title"><a class="result__a"
        href="https://site{0}.example/">Site {0}</a></h2>{1}</div>)",
                        i, i == 1 ? R"(<a class="result__snippet">first snippet</a>)" : "");
  }
  return page;
}

// The engines on one loopback fake: DuckDuckGo lists `hits_` results, Bing fails when asked to,
// the others find nothing.
class WebTools : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.routes().Get("/html/", [this](const httplib::Request&, httplib::Response& response) {
      if (ddg_fails_) response.status = 503;
      response.set_content(ddg_page(hits_), "text/html");
    });
    server_.routes().Get("/search",
                         [this](const httplib::Request& request, httplib::Response& response) {
                           // More than one engine asks for this path; the adlt parameter marks the
                           // requests that are to fail as Bing's.
                           if (bing_fails_ && request.has_param("adlt")) response.status = 500;
                           response.set_content("<html></html>", "text/html");
                         });
    server_.routes().Get("/w/rest.php/v1/search/page",
                         [](const httplib::Request&, httplib::Response& response) {
                           response.set_content(R"({"pages": []})", "application/json");
                         });
    server_.routes().Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
      // The reply starts but does not finish, which leaves a fetch waiting in mid-transfer until
      // it is cancelled.
      server_.reply_then_stall(response, "<html>", "text/html");
    });
    server_.routes().Get("/away", [](const httplib::Request&, httplib::Response& response) {
      // The target is link-local rather than loopback, so admitting loopback does not admit it.
      response.set_redirect("http://169.254.169.254/latest/meta-data/");
    });
    server_.start();
    context_.sites = testing::loopback_engine_sites(server_);
  }

  std::string search(const json& arguments) { return exec_web_search(context_, arguments); }

  LoopbackHttpServer server_;
  ScratchDir dir_;
  // Must stay below dir_, which its initializer uses. The database itself lives in memory.
  WebToolContext context_{.db_path = dir_ / "vorlik.db", .db = db::open_memory_database().value()};
  int hits_ = 2;
  bool ddg_fails_ = false;
  bool bing_fails_ = false;
};

TEST_F(WebTools, SearchListsNumberedHitsAndTheEnginesThatFailed) {
  bing_fails_ = true;
  EXPECT_EQ(search({{"query", "q"}}),
            "1. Site 1 \u2014 https://site1.example/\n   first snippet\n"
            "2. Site 2 \u2014 https://site2.example/\n"
            "\n[engines unavailable: bing (HTTP 500)]");
  // Bing still fails here, but with no hits left its error moves from the closing line to the
  // front of the answer.
  hits_ = 0;
  EXPECT_EQ(search({{"query", "q"}}), "Error: all engines failed \u2014 bing: HTTP 500");
  bing_fails_ = false;
  EXPECT_EQ(search({{"query", "q"}}), "No results.");
  // Blank, absent, of the wrong type, and arguments that are not an object: all four end at the
  // same message.
  for (const json& arguments :
       {json{{"query", "   "}}, json::object(), json{{"query", 5}}, json(3)}) {
    EXPECT_EQ(search(arguments), "Error: query must not be empty") << arguments.dump();
  }
}

TEST_F(WebTools, SearchCountsAreLenient) {
  hits_ = 25;
  // Hits counted by their numbered lines: an engine slow enough on a loaded machine to be
  // listed as unavailable adds a line that is not a hit.
  const auto lines = [&](const json& count) {
    std::istringstream text(search({{"query", "q"}, {"count", count}}));
    std::size_t hits = 0;
    // A line counts only if it starts with the next expected number, so after two hits only "3. "
    // raises the count. Snippets and the closing line do not match.
    for (std::string line; std::getline(text, line);)
      hits += line.starts_with(fmt::format("{}. ", hits + 1)) ? 1 : 0;
    return hits;
  };
  // With 25 results on offer the bounds decide, not the supply: 0 is raised to 1 and 50 is lowered
  // to 20.
  EXPECT_EQ(lines(3), 3u);
  EXPECT_EQ(lines(0), 1u);
  EXPECT_EQ(lines(50), 20u);
  // Each of these is not a count at all, so the default of 10 applies instead of the nearest
  // bound.
  for (const json& odd : {json(-5), json(2.5), json("3"), json(nullptr)}) {
    EXPECT_EQ(lines(odd), 10u) << odd.dump();
  }
}

TEST_F(WebTools, FetchRefusesEveryAddressThatIsNotPublic) {
  const std::string port = std::to_string(server_.port());
  // Loopback by IPv4, IPv6 and name, then a private and a link-local address. The loopback URLs
  // carry the fake server's port, so a fetch let through by mistake would show up in its request
  // log.
  for (const std::string& url :
       {"http://127.0.0.1:" + port + "/slow", "http://[::1]:" + port + "/slow",
        "http://localhost:" + port + "/slow", std::string("http://10.1.2.3:" + port + "/"),
        std::string("http://169.254.169.254/latest/meta-data/")}) {
    const std::string text = exec_web_fetch(context_, {{"url", url}});
    EXPECT_TRUE(text.starts_with("Error: request failed: address not allowed: ")) << text;
  }
  // The refusal must come before any request is sent, not after a reply.
  EXPECT_TRUE(server_.requests().empty());

  // Tests let loopback through: a loopback page that sends the fetch elsewhere is still refused.
  context_.page_peers = PeerAddresses::public_or_loopback;
  const std::string redirected = exec_web_fetch(context_, {{"url", server_.url("/away")}});
  EXPECT_EQ(
      redirected,
      "Error: request failed: redirect not followed: 302 Found to another host (169.254.169.254)");
  // A number counts as a missing url. Only the 20-character prefix is compared, which leaves the
  // rest of the message free.
  EXPECT_EQ(exec_web_fetch(context_, {{"url", 42}}).substr(0, 20), "Error: invalid URL: ");
}

TEST_F(WebTools, CancellingAFetchAbortsItAtOnce) {
  context_.page_peers = PeerAddresses::public_or_loopback;
  std::stop_source stop;
  context_.abort = stop.get_token();
  // The fetch blocks this thread, so the stop has to come from another one. The second's delay
  // gives the fetch time to reach the stalled page.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(1s);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(exec_web_fetch(context_, {{"url", server_.url("/slow")}}), "Error: web fetch aborted");
  // The page would stall on, so returning within 3 seconds, 2 after the stop, shows that the abort
  // ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  // The server must also see the connection close; returning early while the transfer lived on
  // would not be enough.
  EXPECT_TRUE(server_.wait_for_hang_up(5s));
}

TEST_F(WebTools, CancellingASearchAbortsIt) {
  std::stop_source stop;
  // Stopped before the search begins, so the result does not depend on how fast the engines
  // answer.
  stop.request_stop();
  context_.abort = stop.get_token();
  EXPECT_EQ(search({{"query", "q"}}), "Error: web search aborted");
}

}  // namespace
}  // namespace vorlik::agent::tools
