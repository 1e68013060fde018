/*
 * Runs the HTTP client against loopback servers and checks both what the caller receives and what
 * the server recorded. The cases cover streaming, connection reuse, parallel callers, redirects,
 * cancellation, deadlines, a slow reader and the fixed failure messages. Handlers that must stay
 * silent wait on an Event, which the test sets once its result is in. Waits that might hang carry
 * generous limits, while short sleeps and deadlines create the situation under test.
 */
#include "core/http_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

#include "support/loopback_http_server.hpp"

namespace vorlik {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;

// Each call makes a new client with its own connection pool, so a test that needs a shared
// connection must keep one client and reuse it.
HttpClient test_client() {
  auto client = make_http_client(user_agent_header({}));
  EXPECT_TRUE(client.has_value());
  return std::move(*client);
}

// Reads the whole body; the first failure ends it.
HttpResult<std::vector<std::string>> read_chunks(HttpResponse& response) {
  std::vector<std::string> chunks;
  for (;;) {
    // The limit applies to each chunk, not to the whole body, so a long stream passes as long as
    // it keeps moving.
    auto chunk = response.next_chunk(std::stop_token{}, deadline_after(20s));
    if (!chunk) return std::unexpected(chunk.error());
    if (!*chunk) return chunks;
    chunks.push_back(std::move(**chunk));
  }
}

// Collects every value under the name, in order, so a header sent twice shows up as two entries
// instead of passing for one.
std::vector<std::string> header_values(const testing::RecordedRequest& request,
                                       std::string_view name) {
  std::vector<std::string> values;
  for (const auto& [key, value] : request.headers) {
    // The parameters are unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    if (std::ranges::equal(key, name, [](unsigned char a, unsigned char b) {
          return std::tolower(a) == std::tolower(b);
        })) {
      values.push_back(value);
    }
  }
  return values;
}

TEST(HttpClient, DeliversAStreamedBodyInTheChunksSent) {
  LoopbackHttpServer server;
  server.routes().Get("/stream", [&](const httplib::Request&, httplib::Response& response) {
    // The pause between pieces lets each arrive on its own; sent back to back, they could be read
    // from the network as one chunk.
    server.reply_in_chunks(response, {"alpha", "beta", "gamma"}, 100ms, "text/event-stream");
  });
  server.start();

  // The client is a temporary and is gone after this statement; the response alone keeps the loop
  // alive while the body is read.
  auto response = test_client().send({.url = server.url("/stream")}, std::stop_token{});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status(), 200);
  // The name is in capitals on purpose, as the lookup ignores ASCII case.
  EXPECT_EQ(response->header("CONTENT-TYPE"), "text/event-stream");
  auto chunks = read_chunks(*response);
  ASSERT_TRUE(chunks.has_value()) << chunks.error().message;
  EXPECT_EQ(*chunks, (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

TEST(HttpClient, SendsExactlyTheRequestGivenOverOneReusedConnection) {
  LoopbackHttpServer server;
  server.routes().Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.body, "application/json");
  });
  server.start();
  const HttpClient client = test_client();

  const HttpRequest first{.method = "POST",
                          .url = server.url("/echo"),
                          .headers = {{"Content-Type", "application/json"}, {"X-Title", "Vorlik"}},
                          .body = R"({"a":1})"};
  const HttpRequest second{.method = "POST",
                           .url = server.url("/echo"),
                           .headers = {{"user-agent", "probe/1"}},
                           .body = "x"};
  // Each body is read to its end before the next request goes out. With the first transfer still
  // open, its connection would not be free for the second.
  for (const HttpRequest& request : {first, second}) {
    auto response = client.send(request, std::stop_token{});
    ASSERT_TRUE(response.has_value()) << response.error().message;
    auto chunks = read_chunks(*response);
    ASSERT_TRUE(chunks.has_value()) << chunks.error().message;
  }

  const auto recorded = server.requests();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].body, R"({"a":1})");
  EXPECT_EQ(header_values(recorded[0], "User-Agent"), std::vector<std::string>{"vorlik"});
  EXPECT_EQ(header_values(recorded[0], "Content-Type"),
            std::vector<std::string>{"application/json"});
  EXPECT_EQ(header_values(recorded[0], "X-Title"), std::vector<std::string>{"Vorlik"});
  // libcurl can add an Expect header to a POST by itself; the server must not see one.
  EXPECT_TRUE(header_values(recorded[0], "Expect").empty());
  // The caller's own User-Agent replaces the default, and no form content type is invented.
  EXPECT_EQ(header_values(recorded[1], "User-Agent"), std::vector<std::string>{"probe/1"});
  EXPECT_TRUE(header_values(recorded[1], "Content-Type").empty());
  // The same client port on both requests means they came over the same TCP connection.
  EXPECT_EQ(recorded[0].remote_port, recorded[1].remote_port);
}

TEST(HttpClient, ServesManyCallersAtOnce) {
  LoopbackHttpServer server;
  server.routes().Post("/echo", [&](const httplib::Request& request, httplib::Response& response) {
    server.reply_in_chunks(response, {request.body, "|", request.body}, 5ms);
  });
  server.start();
  const HttpClient client = test_client();

  std::atomic<int> answered{0};
  {
    // The inner scope joins all callers before the counter is checked.
    std::vector<std::jthread> callers;
    for (int caller = 0; caller < 8; ++caller) {
      callers.emplace_back([&, caller] {
        for (int round = 0; round < 5; ++round) {
          const std::string tag = std::to_string(caller) + "." + std::to_string(round);
          auto response = client.send({.method = "POST", .url = server.url("/echo"), .body = tag},
                                      std::stop_token{});
          // A failed request is not reported here; it leaves the final count short.
          if (!response) continue;
          auto chunks = read_chunks(*response);
          std::string body;
          for (const std::string& chunk : chunks.value_or(std::vector<std::string>{}))
            body += chunk;
          // Caller 3 in round 1 sends "3.1" and must get back "3.1|3.1", so a chunk delivered to
          // the wrong caller breaks the match.
          if (body == tag + "|" + tag) ++answered;
        }
      });
    }
  }
  // Eight callers with five rounds each.
  EXPECT_EQ(answered, 40);
}

TEST(HttpClient, FollowsRedirectsOnTheSameOriginWithTheRequestAsItWas) {
  LoopbackHttpServer server;
  server.routes().Post("/old", [](const httplib::Request&, httplib::Response& response) {
    // 307 repeats the POST with its body, so a handler for POST waits at the new path.
    response.set_redirect("/new", 307);
  });
  server.routes().Post("/new", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("moved here: " + request.body, "text/plain");
  });
  server.routes().Get("/see-other", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/other", 303);
  });
  server.routes().Get("/other", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("other", "text/plain");
  });
  server.start();
  const HttpClient client = test_client();

  auto response = client.send(
      {.method = "POST", .url = server.url("/old"), .headers = {{"x-api-key", "k1"}}, .body = "b"},
      std::stop_token{});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status(), 200);
  // The result is compared without unwrapping it first: an error compares unequal and fails the
  // check instead of being dereferenced.
  EXPECT_EQ(read_chunks(*response), (std::vector<std::string>{"moved here: b"}));
  auto other = client.send({.url = server.url("/see-other")}, std::stop_token{});
  ASSERT_TRUE(other.has_value()) << other.error().message;
  EXPECT_EQ(read_chunks(*other), (std::vector<std::string>{"other"}));

  const auto recorded = server.requests();
  // Two sends with one redirect each make four requests; index 1 is the second hop of the first
  // send.
  ASSERT_EQ(recorded.size(), 4u);
  EXPECT_EQ(recorded[1].path, "/new");
  EXPECT_EQ(header_values(recorded[1], "x-api-key"), std::vector<std::string>{"k1"});
}

TEST(HttpClient, ARedirectToAnotherOriginIsNotFollowedAndNamesItsHost) {
  LoopbackHttpServer elsewhere;
  // This server answers on every path, so a redirect followed by mistake would succeed and be
  // recorded instead of failing for some other reason.
  elsewhere.routes().Post(".*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{}", "application/json");
  });
  elsewhere.routes().Get(".*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{}", "application/json");
  });
  elsewhere.start();
  LoopbackHttpServer endpoint;
  endpoint.routes().Post("/v1/messages", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(elsewhere.url("/v1/messages"), 307);
  });
  endpoint.routes().Get("/v1/models", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(elsewhere.url("/v1/models"), 302);
  });
  // The same host on another port is another origin.
  endpoint.routes().Post("/token", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("http://localhost:" + std::to_string(endpoint.port()) + "/token", 308);
  });
  endpoint.start();
  const HttpClient client = test_client();

  const std::string host = "127.0.0.1:" + std::to_string(elsewhere.port());
  const struct {
    HttpRequest request;
    std::string message;
  } cases[] = {
      {{.method = "POST",
        .url = endpoint.url("/v1/messages"),
        .headers = {{"x-api-key", "secret-1"}, {"api-key", "secret-2"}},
        .body = R"({"messages":[]})"},
       "redirect not followed: 307 Temporary Redirect to another host (" + host + ")"},
      {{.url = endpoint.url("/v1/models"), .headers = {{"Authorization", "Bearer secret-3"}}},
       "redirect not followed: 302 Found to another host (" + host + ")"},
      {{.method = "POST", .url = endpoint.url("/token"), .body = "code=secret-4"},
       "redirect not followed: 308 Permanent Redirect to another host (localhost:" +
           std::to_string(endpoint.port()) + ")"},
  };
  // The headers and bodies hold made-up secrets under several names, since the refusal must not
  // depend on recognising a particular header.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.url);
    auto response = client.send(c.request, std::stop_token{});
    ASSERT_FALSE(response.has_value());
    // The fault stays at its default, none: a refused redirect says nothing about the connection.
    EXPECT_EQ(response.error(), (HttpError{HttpFailure::transport, c.message}));
  }
  // The error message alone would not prove that nothing was sent; the empty record does.
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_EQ(endpoint.requests().size(), 3u);
}

TEST(HttpClient, OneSilentRequestHoldsBackNoOtherRequestToItsHost) {
  Event release;  // outlives the server, whose handler waits on it
  LoopbackHttpServer server;
  Event stalled;
  server.routes().Get("/silent", [&](const httplib::Request&, httplib::Response& response) {
    stalled.set();
    release.wait_for(30s);
    response.set_content("late", "text/plain");
  });
  server.routes().Get("/quick", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("quick", "text/plain");
  });
  server.start();
  const HttpClient client = test_client();

  std::stop_source cancel;
  std::jthread silent(
      [&] { (void)client.send({.url = server.url("/silent")}, cancel.get_token()); });
  // The quick request starts only once the silent one has reached its handler, so the two really
  // overlap.
  ASSERT_TRUE(stalled.wait_for(10s));
  auto quick = client.send({.url = server.url("/quick")}, std::stop_token{}, deadline_after(10s));
  // Both calls come before the assertions, which return from the test on failure. The thread's
  // destructor would then join a send that nobody had stopped, and the handler would sit out its
  // full wait.
  cancel.request_stop();
  release.set();
  ASSERT_TRUE(quick.has_value()) << quick.error().message;
  EXPECT_EQ(read_chunks(*quick), (std::vector<std::string>{"quick"}));
}

TEST(HttpClient, CancelEndsAStalledTransferAtOnceAndClosesTheConnection) {
  LoopbackHttpServer server;
  server.routes().Get("/stall", [&](const httplib::Request&, httplib::Response& response) {
    server.reply_then_stall(response, "partial");
  });
  server.start();

  // The headers arrive although the body never completes, so send returns and the stall is met in
  // next_chunk.
  auto response = test_client().send({.url = server.url("/stall")}, std::stop_token{});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  auto first = response->next_chunk(std::stop_token{}, deadline_after(20s));
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(first->value_or(""), "partial");

  // A deadline only ends the wait; the transfer goes on.
  auto idle = response->next_chunk(std::stop_token{}, deadline_after(50ms));
  ASSERT_FALSE(idle.has_value());
  // The cancelled read further down depends on this outcome: had the deadline ended the transfer,
  // there would be nothing left to cancel.
  EXPECT_EQ(idle.error().kind, HttpFailure::deadline);

  std::stop_source cancel;
  std::atomic<Clock::rep> cancelled_at{0};
  std::jthread canceller([&] {
    std::this_thread::sleep_for(100ms);
    // The time is stored before the stop is requested, so it is set by the time next_chunk
    // returns, and the measured span includes the whole way from request to return.
    cancelled_at = Clock::now().time_since_epoch().count();
    cancel.request_stop();
  });
  // No deadline is given, so the stop request is what has to end this wait.
  auto ended = response->next_chunk(cancel.get_token());
  const auto returned_at = Clock::now();
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error(), (HttpError{HttpFailure::cancelled, "aborted"}));
  EXPECT_LT(returned_at - Clock::time_point(Clock::duration(cancelled_at.load())), 100ms);
  // The server must see the connection close; ending only the caller's wait would not be enough.
  EXPECT_TRUE(server.wait_for_hang_up(10s));
}

TEST(HttpClient, CancelOrAHeaderDeadlineWhileWaitingForHeadersEndsTheSend) {
  Event release;  // outlives the server, whose handler waits on it
  LoopbackHttpServer server;
  server.routes().Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
    release.wait_for(30s);
    response.set_content("late", "text/plain");
  });
  server.start();

  std::stop_source cancel;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel.request_stop();
  });
  const auto started = Clock::now();
  // The handler has sent nothing yet, so the stop reaches the wait for headers inside send rather
  // than a body read.
  auto response = test_client().send({.url = server.url("/slow")}, cancel.get_token());
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error(), (HttpError{HttpFailure::cancelled, "aborted"}));
  // The bound is loose for slow machines but far below the handler's 30 seconds, so a send that
  // merely waited for the reply would fail.
  EXPECT_LT(Clock::now() - started, 10s);

  // The deadline passes while the handler is still held. Its error kind and text differ from those
  // of a cancellation, so callers can tell the two apart.
  auto silent =
      test_client().send({.url = server.url("/slow")}, std::stop_token{}, deadline_after(200ms));
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error(), (HttpError{HttpFailure::deadline, "timed out"}));
  // Lets the waiting handlers return now, so the server need not wait out their 30 seconds when it
  // shuts down.
  release.set();
}

TEST(HttpClient, KeepsALargeBodyWholeForASlowReader) {
  // 4 << 20 is 4,194,304 bytes.
  std::string body(4 << 20, '\0');
  // The letters repeat every 26 bytes, so most lost, doubled or swapped pieces change the content
  // and not just the length.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  LoopbackHttpServer server;
  server.routes().Get("/large", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/octet-stream");
  });
  server.start();

  auto response = test_client().send({.url = server.url("/large")}, std::stop_token{});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  // Long enough for the reader's buffer to fill and the transfer to pause.
  std::this_thread::sleep_for(300ms);
  // Reading drains the queue, and a paused transfer has to resume for the rest to arrive; if it
  // did not, the deadline in read_chunks would end the test with an error.
  auto chunks = read_chunks(*response);
  ASSERT_TRUE(chunks.has_value()) << chunks.error().message;
  std::string received;
  for (const std::string& chunk : *chunks) received += chunk;
  // A plain comparison keeps a failure from printing both bodies of four megabytes; the size is
  // reported instead.
  EXPECT_TRUE(received == body) << "received " << received.size() << " bytes";
}

TEST(HttpClient, ReportsEachFailureInItsStableWords) {
  LoopbackHttpServer server;
  server.routes().Get("/close", [&](const httplib::Request&, httplib::Response& response) {
    server.reply_then_close(response, "abc", 100);
  });
  server.routes().Get("/stall", [&](const httplib::Request&, httplib::Response& response) {
    server.reply_then_stall(response, "partial");
  });
  std::atomic<int> reached{0};
  // Counts arrivals, so the header case can show that the request was refused before it was sent.
  server.routes().Get("/reached", [&](const httplib::Request&, httplib::Response&) { ++reached; });
  server.start();

  struct Case {
    const char* what;
    HttpRequest request;
    const char* message;
    // Rows that leave this out expect none: a bad header or an unsupported scheme is refused
    // without saying anything about the server.
    TransportFault fault = TransportFault::none;
  };
  const Case cases[] = {
      {"nobody listens",
       {.url = "http://127.0.0.1:" + std::to_string(testing::refused_loopback_port()) + "/"},
       "connection refused",
       TransportFault::unreachable},
      {"body cut short",
       {.url = server.url("/close")},
       "unexpected end of body: connection closed early",
       TransportFault::interrupted},
      {"request's own timeout",
       {.url = server.url("/stall"), .timeout = 200ms},
       "operation timed out",
       TransportFault::interrupted},
      {"header injection",
       {.url = server.url("/reached"), .headers = {{"X-Key", "a\r\nX-Evil: 1"}}},
       "invalid header: X-Key"},
      {"other scheme", {.url = "file:///etc/hostname"}, "unsupported URL scheme"},
  };
  const HttpClient client = test_client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto response = client.send(c.request, std::stop_token{});
    // Some cases fail in send and others only while the body is read. Folding both into one
    // outcome lets each row name its message without saying at which stage it appears.
    HttpResult<std::vector<std::string>> outcome =
        response ? read_chunks(*response) : std::unexpected(response.error());
    ASSERT_FALSE(outcome.has_value());
    // The whole error is compared, so a changed fault fails the test even when the wording is
    // still right.
    EXPECT_EQ(outcome.error(), (HttpError{HttpFailure::transport, c.message, c.fault}));
  }
  EXPECT_EQ(reached, 0) << "nothing may be sent with a refused header";
}

}  // namespace
}  // namespace vorlik
