/*
 * Drives the sign-in listener over real loopback sockets. A browser thread sends its requests one
 * after another while the test thread sits in wait_for_callback; then both the outcome and the
 * bytes each request got back are compared. The first verdict ends the wait, so a request that
 * should be passed over has to come before the one that ends it. Listeners ask for port 0 and take
 * the system's choice, which keeps the tests clear of ports already in use.
 */
#include "services/chatgpt_callback.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>
#include <thread>

namespace vorlik::services {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kState = "st4te";
// The answers are spelled out again here because the listener's own constants are private to its
// source file; a change to either copy shows up as a failed comparison.
constexpr std::string_view kSignedInPage =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body "
    "style=\"font-family:system-ui;text-align:center;padding-top:4rem\"><h2>Signed in</h2><p>You "
    "can close this tab and return to Vorlik.</p></body></html>";
constexpr std::string_view kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\n\r\nBad request";
constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

UniqueFd connect_to(std::uint16_t port) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The kernel completes the handshake from the listen queue, so this succeeds before the listener
  // has accepted anything.
  EXPECT_EQ(::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
            0);
  // Turns a listener that never closes into a short answer after ten seconds, not a hung test.
  const timeval bound{10, 0};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  return socket;
}

// A browser's request: `bytes` sent, then everything the listener answers until it closes.
std::string browse(std::uint16_t port, std::string_view bytes) {
  // Sending is shut down after the bytes, so the listener sees end of input even when no line feed
  // was sent. Without that, an empty request would sit until its connection's time ran out.
  const UniqueFd socket = connect_to(port);
  (void)::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  (void)::shutdown(socket.get(), SHUT_WR);
  std::string answer;
  char buffer[4096];
  // Zero means the listener closed and a negative result means a timeout or reset; either way,
  // what arrived so far is kept.
  for (ssize_t got; (got = ::recv(socket.get(), buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(got));
  return answer;
}

// The listener stops at the first line feed, so these headers stay unread and put its discarding
// of leftover input to use.
std::string get(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: localhost:1455\r\nAccept: */*\r\n\r\n";
}

// The query goes in unencoded, so each case picks its own escapes.
std::string callback_with(std::string_view query) {
  return get(std::string(kChatgptCallbackPath) + "?" + std::string(query));
}

struct Served {
  Result<std::string> outcome;
  std::vector<std::string> answers;  // what each of the browser's requests got back
};

// Runs the wait while a browser thread sends `requests` one after another.
Served serve(const std::vector<std::string>& requests, Clock::duration limit = 20s) {
  auto listener = listen_for_callback(0);
  EXPECT_TRUE(listener) << listener.error().message;
  Served served;
  {
    // The inner block joins this thread before `served` is returned. The wait can end while the
    // browser is still reading its last answer, and that answer must be stored first. The two
    // threads write different members of `served`, so no lock is needed.
    std::jthread browser([&, port = listener->port] {
      for (const std::string& request : requests) served.answers.push_back(browse(port, request));
    });
    served.outcome = wait_for_callback(*listener, {kState, {}, deadline_after(limit)});
  }
  return served;
}

TEST(ChatgptCallback, TheCallbackEndsTheWaitWithItsOutcome) {
  const std::string good = "code=c0de&state=st4te";
  struct Case {
    std::string query;
    Result<std::string> outcome;
  };
  // An empty code still counts as a code, and of two codes the last wins. "+%09+" decodes to
  // space, tab, space, which is blank, so the general message replaces it.
  const std::vector<Case> cases = {
      {good, "c0de"},
      {"state=st4te&code=", ""},
      {"code=a%2Bb+c&state=st4te&code=last", "last"},
      {"error=access_denied&error_description=You+said+no&state=st4te",
       std::unexpected(AppError{403, "ChatGPT sign-in was cancelled or denied"})},
      {"error=server_error&error_description=+%09+&state=st4te",
       std::unexpected(AppError{401, "ChatGPT sign-in failed"})},
      {"state=st4te&error=server_error", std::unexpected(AppError{401, "ChatGPT sign-in failed"})},
      // The service's words reach the user as the failure's text, untrimmed; the page never
      // carries them.
      {"error=x&error_description=+%3Cb%3Eno%3C%2Fb%3E&state=st4te",
       std::unexpected(AppError{401, " <b>no</b>"})},
      {"state=st4te", std::unexpected(AppError{
                          502, "ChatGPT sign-in callback did not include an authorization code"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const Served served = serve({callback_with(c.query)});
    EXPECT_EQ(served.outcome, c.outcome);
    ASSERT_EQ(served.answers.size(), 1u);
    // This asks whether the outcome succeeded, not whether its text is non-empty: the empty code
    // also earns the signed-in page.
    EXPECT_EQ(served.answers[0], c.outcome ? kSignedInPage : kBadRequest);
  }
}

TEST(ChatgptCallback, StrayRequestsAreAnsweredAndTheWaitGoesOn) {
  const std::string good = callback_with("code=c0de&state=st4te");
  struct Case {
    std::string name;
    std::string request;
    std::string_view answer;
  };
  // A line that is empty once its line ending is stripped is closed without an answer. The state
  // must match whole, so "st4" fails against "st4te", and "/auth/callbackx" is a different path,
  // not a prefix match.
  const std::vector<Case> cases = {
      {"site icon", get("/favicon.ico"), kNotFound},
      {"other path with the callback's query", get("/auth/callbackx?code=a&state=st4te"),
       kNotFound},
      {"POST", "POST /auth/callback?code=a&state=st4te HTTP/1.1\r\n\r\n", kBadRequest},
      {"no version", "GET /auth/callback?code=a&state=st4te\r\n", kBadRequest},
      {"nothing sent", "", ""},
      {"blank line", "\r\n", ""},
      // Any page can send the browser here: without this sign-in's state a callback is
      // someone else's, whatever it says.
      {"code without state", callback_with("code=evil"), kBadRequest},
      {"code with another state", callback_with("code=evil&state=other"), kBadRequest},
      {"refusal without state", callback_with("error=x&error_description=Forged"), kBadRequest},
      {"refusal with another state", callback_with("error=access_denied&state=st4"), kBadRequest},
      {"not UTF-8", "GET /auth/callback?code=\xff&state=st4te HTTP/1.1\r\n", kBadRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The good callback follows each stray one; its code can only come out if the wait survived
    // the first request.
    const Served served = serve({c.request, good});
    EXPECT_EQ(served.outcome, "c0de");
    ASSERT_EQ(served.answers.size(), 2u);
    EXPECT_EQ(served.answers[0], c.answer);
    EXPECT_EQ(served.answers[1], kSignedInPage);
  }
}

TEST(ChatgptCallback, RequestLinesAreBoundedAndALongOneIsPassedOver) {
  // A line of `total` bytes, its line feed counted, that asks for the callback.
  const auto line_of = [](std::size_t total, std::string_view code) {
    std::string head = "GET /auth/callback?code=" + std::string(code) + "&state=st4te&pad=";
    const std::string tail = " HTTP/1.1\n";
    // `total` must cover the fixed parts, or this unsigned subtraction wraps. With a one-letter
    // code they take 42 + 10 bytes, so a total of 100 adds 48 bytes of padding.
    head.append(total - head.size() - tail.size(), 'x');
    return head + tail;
  };
  // 8191 bytes is the longest line served; one more, line feed included, reaches the limit and is
  // refused.
  EXPECT_EQ(serve({line_of(8191, "c")}).outcome, "c");
  const Served long_line = serve({line_of(8192, "long"), line_of(8191, "c")});
  EXPECT_EQ(long_line.outcome, "c");
  EXPECT_EQ(long_line.answers[0], kBadRequest);
  // No line feed ever comes here, so the refusal has to come from the byte count alone.
  EXPECT_EQ(serve({std::string(9000, 'G'), line_of(100, "c")}).outcome, "c");
}

TEST(ChatgptCallback, ASilentConnectionStallsNeitherTheCodeNorACancel) {
  auto listener = listen_for_callback(0);
  ASSERT_TRUE(listener);
  {
    // A preconnect that never speaks; the callback comes on a second connection. The wait's
    // bound is shorter than the time a connection is given to speak, so waiting for the silent
    // one first would time out.
    const UniqueFd silent = connect_to(listener->port);
    std::string answer;
    std::jthread browser(
        [&] { answer = browse(listener->port, callback_with("code=c&state=st4te")); });
    EXPECT_EQ(wait_for_callback(*listener, {kState, {}, deadline_after(3s)}), "c");
    // The wait returns once the answer is sent, perhaps before the browser has stored it, so the
    // join comes before the comparison.
    browser.join();
    EXPECT_EQ(answer, kSignedInPage);
  }
  {
    const UniqueFd silent = connect_to(listener->port);
    std::stop_source cancel;
    std::jthread canceller([&] {
      // Gives the wait time to settle in its poll, so that the cancel has to wake it. Had the
      // cancel gone unnoticed, the three-second deadline would give 504, not 499.
      std::this_thread::sleep_for(200ms);
      cancel.request_stop();
    });
    EXPECT_EQ(wait_for_callback(*listener, {kState, cancel.get_token(), deadline_after(3s)}),
              std::unexpected(AppError{499, "ChatGPT sign-in cancelled"}));
  }
}

TEST(ChatgptCallback, NoCallbackInTimeAndABusyPortEndTheSignIn) {
  auto listener = listen_for_callback(0);
  ASSERT_TRUE(listener);
  EXPECT_EQ(wait_for_callback(*listener, {kState, {}, deadline_after(100ms)}),
            std::unexpected(AppError{504, "ChatGPT sign-in timed out after 5 minutes"}));
  // The first listener is still open, and address reuse does not let a second socket bind a port
  // that is being listened on.
  EXPECT_EQ(listen_for_callback(listener->port).error().status, 409);
  EXPECT_EQ(listen_for_callback(listener->port).error().message,
            "port " + std::to_string(listener->port) +
                " is in use — close any other Codex/ChatGPT sign-in and retry");
}

TEST(ChatgptCallback, QueryPairsDecodeAndTheLastValueWins) {
  // The empty piece between "&&" gives no pair, "b" gets an empty value, "%zz" is no valid escape
  // and stays as written, and the lone byte from "%ff" becomes the replacement character.
  const auto pairs = parse_callback_query("a=1&&b&c+d=x%20y+z&a=2&%zz=%E2%82%AC&e=%ff");
  const std::map<std::string, std::string, std::less<>> expected = {
      {"a", "2"}, {"b", ""}, {"c d", "x y z"}, {"%zz", "€"}, {"e", "\xEF\xBF\xBD"}};
  EXPECT_EQ(pairs, expected);
}

}  // namespace
}  // namespace vorlik::services
