#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/peer_address.hpp"
#include "core/wait.hpp"

namespace vorlik {

namespace http_detail {
class Loop;
struct Transfer;
}  // namespace http_detail

struct HttpHeader {
  std::string name;
  std::string value;

  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent in this order; a header named here replaces the client's default of the same name.
  std::vector<HttpHeader> headers;
  std::string body;
  // Bounds the whole exchange, body included. Absent: bounded only by the caller's cancel and
  // deadlines (and by the connect phase's own limit of libcurl, five minutes).
  std::optional<std::chrono::milliseconds> timeout;
  // Refuses plain http, for the request and every redirect it follows.
  bool https_only = false;
  // Checked on the address each connection actually uses, after name resolution and for every
  // redirect, so a name that resolves (or re-resolves) to a private address cannot pass.
  PeerAddresses peers = PeerAddresses::any;
};

enum class HttpFailure {
  // The caller's stop token fired; the transfer is gone and its connection closed.
  cancelled,
  // The caller's own deadline passed; the transfer stays as it was.
  deadline,
  // The exchange itself failed; `message` says how and `fault` what broke.
  transport,
};

// What a transport failure tells about the connection, so callers can decide on a retry or name
// the server without reading the message.
enum class TransportFault {
  // Nothing about the connection: the request could not be made as asked (address, scheme,
  // header, TLS, redirect, peer), the reply was not HTTP, or the failure is no transport one.
  none,
  // No connection to the server was made: refused, name not resolved, not reachable.
  unreachable,
  // The connection broke, or the request's own timeout passed, during the exchange.
  interrupted,
};

// Messages are stable so callers can pass them on and match them. Cancellation reads "aborted",
// a passed deadline "timed out". Transport failures read:
//   "connection refused"
//   "dns error: could not resolve host"
//   "error sending request: could not connect to the server"
//   "operation timed out"                                   (the request's own timeout)
//   "connection reset"
//   "broken pipe"
//   "connection aborted"
//   "connection closed before a response arrived"
//   "unexpected end of body: connection closed early"
//   "stream ended unexpectedly: HTTP/2 stream reset"
//   "connection aborted: HTTP/2 protocol error"
//   "TLS failure: " + libcurl's description
//   "invalid URL", "unsupported URL scheme", "too many redirects", "invalid HTTP response"
//   "redirect not followed: " + the status + " to another host (" + host[:port] + ")"
//   "invalid header: " + the header's name                  (refused before sending)
//   "address not allowed: " + the address + " is not a public address"  (`peers`)
//   "HTTP transfer failed: " + libcurl's description        (anything else)
struct HttpError {
  HttpFailure kind = HttpFailure::transport;
  std::string message;
  TransportFault fault = TransportFault::none;

  friend bool operator==(const HttpError&, const HttpError&) = default;
};

template <typename T>
using HttpResult = Expected<T, HttpError>;

// A response whose status and headers have arrived; the body follows chunk by chunk. Dropping it
// before the end abandons the transfer and closes its connection.
class HttpResponse {
 public:
  HttpResponse(std::shared_ptr<http_detail::Loop> loop,
               std::shared_ptr<http_detail::Transfer> transfer);
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  std::uint16_t status() const;
  // As received, in order, names as the server wrote them.
  const std::vector<HttpHeader>& headers() const;
  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;

  // The next piece of the body as it arrived from the network, or nothing at the end of the body.
  // A stop request ends the transfer at once and yields `cancelled`; a passed `deadline` yields
  // `deadline` and leaves the transfer running.
  HttpResult<std::optional<std::string>> next_chunk(std::stop_token cancel,
                                                    Deadline deadline = no_deadline);

 private:
  void abandon();

  std::shared_ptr<http_detail::Loop> loop_;
  std::shared_ptr<http_detail::Transfer> transfer_;
};

struct HttpClientOptions {
  // Sent with every request unless the request names its own.
  std::optional<std::string> user_agent;
  std::optional<std::chrono::seconds> tcp_keepalive;
  // Certificates to trust in place of the system's; only tests name one, for their own server.
  std::optional<std::string> ca_file;
};

// Both of the application's clients identify themselves the same way.
HttpClientOptions user_agent_header(HttpClientOptions options);

// A handle on one connection pool and the thread that drives it. Copies share the pool; the thread
// ends when the last copy and the last response are gone. Safe to use from any thread.
class HttpClient {
 public:
  explicit HttpClient(std::shared_ptr<http_detail::Loop> loop);

  // Returns once the final response's status and headers have arrived. A redirect is followed
  // only on the request's own origin (scheme, host and port), with the request's headers; one to
  // another origin is the transport failure "redirect not followed: <status> to another host
  // (<host[:port]>)", and nothing is sent there. A stop request ends the transfer at once and
  // yields `cancelled`; when `headers_by` passes first the transfer ends too and the result is
  // `deadline`.
  HttpResult<HttpResponse> send(const HttpRequest& request, std::stop_token cancel,
                                Deadline headers_by = no_deadline) const;

 private:
  HttpResult<HttpResponse> send_once(const HttpRequest& request, std::stop_token cancel,
                                     Deadline headers_by) const;

  std::shared_ptr<http_detail::Loop> loop_;
};

Result<HttpClient> make_http_client(const HttpClientOptions& options);

// The API providers' client, built on first use and shared for the life of the process.
const HttpClient& HTTP_CLIENT();

}  // namespace vorlik
