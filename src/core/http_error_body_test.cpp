/*
 * Runs read_error_body against a loopback server, so chunks, stalls and cancellation pass through
 * the real client. One test walks a table of bodies and limits, with the case index in the URL
 * choosing what the server sends. The other leaves a response half sent and checks that the
 * deadline and the stop token each end the read.
 */
#include "core/http_error_body.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_http_server.hpp"

namespace vorlik {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;

// The client is destroyed when this returns, so the tests also rely on a response staying readable
// without it.
HttpResponse send_get(const std::string& url) {
  auto client = make_http_client({});
  EXPECT_TRUE(client.has_value());
  auto response = client->send({.url = url}, std::stop_token{});
  EXPECT_TRUE(response.has_value()) << response.error().message;
  return std::move(*response);
}

TEST(ReadErrorBody, KeepsAtMostTheMaximumAndMarksTheCut) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::size_t max_bytes;
    std::string expected;
  };
  // In the last row the limit of 4 keeps "abc" and the lone lead byte \xC3. The marker is appended
  // before decoding, so that byte becomes U+FFFD in front of it.
  const std::vector<Case> cases = {
      {"longer body", {"0123456789abcdefghijklmno"}, 10, "0123456789...[truncated]"},
      {"cut across chunks", {"12345", "67890abc", "never read"}, 8, "12345678...[truncated]"},
      {"exactly the maximum", {"0123456789"}, 10, "0123456789...[truncated]"},
      {"shorter body", {"short"}, 10, "short"},
      {"empty body", {}, 10, ""},
      {"invalid UTF-8",
       {"a\xff", "b"},
       100,
       "a\xEF\xBF\xBD"
       "b"},
      {"character cut by the maximum", {"abc\xC3\xA9"}, 4, "abc\xEF\xBF\xBD...[truncated]"},
  };
  // Declared after cases, which its handler reads by reference, so the server is destroyed first.
  LoopbackHttpServer server;
  server.routes().Get(
      R"(/case/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
        response.status = 500;
        server.reply_in_chunks(response, cases.at(std::stoul(request.matches[1])).chunks, 10ms);
      });
  server.start();

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    HttpResponse response = send_get(server.url("/case/" + std::to_string(i)));
    EXPECT_EQ(response.status(), 500);
    auto text = read_error_body(response, std::stop_token{}, cases[i].max_bytes);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(*text, cases[i].expected);
  }
}

TEST(ReadErrorBody, GivesUpOnAServerThatStopsSendingOrWhenCancelled) {
  LoopbackHttpServer server;
  server.routes().Get("/stall", [&](const httplib::Request&, httplib::Response& response) {
    response.status = 502;
    server.reply_then_stall(response, "half an err");
  });
  server.start();

  HttpResponse stalled = send_get(server.url("/stall"));
  const auto started = Clock::now();
  auto timed_out = read_error_body(stalled, std::stop_token{}, 65536, 300ms);
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error().message, "timed out reading error response");
  // Only a lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_GE(Clock::now() - started, 300ms);

  HttpResponse cancelled = send_get(server.url("/stall"));
  std::stop_source cancel;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(50ms);
    cancel.request_stop();
  });
  // The default bound of 10 seconds is far beyond the 50ms stop, so the token is what should end
  // this read.
  auto aborted = read_error_body(cancelled, cancel.get_token(), 65536);
  ASSERT_FALSE(aborted.has_value());
  EXPECT_EQ(aborted.error().message, "aborted");
}

}  // namespace
}  // namespace vorlik
