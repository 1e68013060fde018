/*
 * Checks the address rules twice: directly on address texts, and through the HTTP client against a
 * server on loopback. The second part shows that the client applies the rule to the address it
 * connects to, whatever the URL says.
 */
#include "core/peer_address.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core/http_client.hpp"
#include "support/loopback_http_server.hpp"

namespace vorlik {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;

TEST(PeerAddress, OnlyPublicUnicastAddressesArePublic) {
  struct Case {
    const char* address;
    bool is_public;
  };
  const Case cases[] = {
      {"93.184.216.34", true},
      {"8.8.8.8", true},
      {"2606:4700::1111", true},
      {"127.0.0.1", false},
      {"127.8.9.10", false},
      {"::1", false},
      {"10.1.2.3", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"172.32.0.1", true},
      {"192.168.1.1", false},
      {"169.254.169.254", false},
      {"100.64.0.1", false},
      {"0.0.0.0", false},
      {"224.0.0.1", false},
      {"255.255.255.255", false},
      {"::", false},
      {"fe80::1", false},
      {"fd00::1", false},
      {"ff02::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:169.254.169.254", false},
      {"::ffff:8.8.8.8", true},
      {"64:ff9b::a00:1", false},
      {"2002:a00:1::", false},
      {"2001:db8::1", false},
      {"not an address", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(peer_allowed(PeerAddresses::public_only, c.address), c.is_public) << c.address;
    // The rule `any` accepts without parsing, so even "not an address" passes.
    EXPECT_TRUE(peer_allowed(PeerAddresses::any, c.address)) << c.address;
  }
  EXPECT_TRUE(peer_allowed(PeerAddresses::public_or_loopback, "127.0.0.1"));
  EXPECT_TRUE(peer_allowed(PeerAddresses::public_or_loopback, "::1"));
  EXPECT_FALSE(peer_allowed(PeerAddresses::public_or_loopback, "10.0.0.1"));
}

// The check sees the address the connection uses: a name, a pooled connection opened by an
// unchecked request, and every redirect are held to it.
TEST(PeerAddress, RequestsLimitedToPublicPeersNeverReachLoopback) {
  LoopbackHttpServer server;
  server.routes().Get("/page", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("inside", "text/plain");
  });
  server.start();
  auto client = make_http_client({});
  ASSERT_TRUE(client.has_value());

  // Opens a connection that the pool keeps.
  auto unchecked = client->send({.url = server.url("/page")}, std::stop_token{});
  ASSERT_TRUE(unchecked.has_value()) << unchecked.error().message;
  // Assigning over the result destroys the held response before the limited requests are sent.
  unchecked = HttpResult<HttpResponse>(std::unexpected(HttpError{}));

  const std::string port = std::to_string(server.port());
  // The same server is addressed by its own URL, by a name that has to be resolved, and by an IPv6
  // literal.
  for (const std::string& url : {server.url("/page"), "http://localhost:" + port + "/page",
                                 "http://[::1]:" + port + "/page"}) {
    auto refused =
        client->send({.url = url, .peers = PeerAddresses::public_only}, std::stop_token{});
    ASSERT_FALSE(refused.has_value()) << url;
    EXPECT_TRUE(refused.error().message.starts_with("address not allowed: "))
        << refused.error().message;
  }
  // Only the unchecked request is counted, so the refused ones were stopped before the server saw
  // them.
  EXPECT_EQ(server.requests().size(), 1U);

  // The same URL succeeds under the wider rule, which shows that the refusals came from the rule
  // and not from an unreachable server.
  auto allowed = client->send(
      {.url = server.url("/page"), .peers = PeerAddresses::public_or_loopback}, std::stop_token{});
  ASSERT_TRUE(allowed.has_value()) << allowed.error().message;
  EXPECT_EQ(allowed->status(), 200);
}

}  // namespace
}  // namespace vorlik
