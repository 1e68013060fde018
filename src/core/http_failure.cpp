/*
 * Turns a failed libcurl transfer into an HttpError with two separate answers: describe picks the
 * text, and fault_of tells whether the server could not be reached, the connection broke, or
 * neither. Both switch on the CURLcode and use the system error number to refine it. The remaining
 * functions build errors that do not start from a libcurl code: a refused address, a cancellation
 * and a passed deadline.
 */
#include "core/http_failure.hpp"

#include <cerrno>

namespace vorlik::http_detail {
namespace {

// The texts are shown to people and matched by callers, so they stay as they are.
std::string describe(CURLcode code, long os_errno, std::string_view detail) {
  // The error buffer tends to name the concrete cause, so it wins over libcurl's generic text for
  // the code. Only the TLS and default branches show it; the other texts are fixed.
  const std::string curl_text(detail.empty() ? std::string_view(curl_easy_strerror(code)) : detail);
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      // libcurl reports the same code for a refusal and a reset, so only the error number tells
      // them apart.
      if (os_errno == ECONNREFUSED) return "connection refused";
      if (os_errno == ECONNRESET) return "connection reset";
      return "error sending request: could not connect to the server";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "dns error: could not resolve host";
    case CURLE_OPERATION_TIMEDOUT:
      return "operation timed out";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      if (os_errno == ECONNRESET) return "connection reset";
      if (os_errno == EPIPE) return "broken pipe";
      return "connection aborted";
    case CURLE_GOT_NOTHING:
      return "connection closed before a response arrived";
    case CURLE_PARTIAL_FILE:
      return "unexpected end of body: connection closed early";
    case CURLE_HTTP2_STREAM:
      return "stream ended unexpectedly: HTTP/2 stream reset";
    case CURLE_HTTP2:
      return "connection aborted: HTTP/2 protocol error";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return "TLS failure: " + curl_text;
    case CURLE_URL_MALFORMAT:
      return "invalid URL";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "unsupported URL scheme";
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects";
    case CURLE_WEIRD_SERVER_REPLY:
      return "invalid HTTP response";
    default:
      return "HTTP transfer failed: " + curl_text;
  }
}

// A connection that broke under any code (a TLS handshake cut by the peer, say) is the same fault
// as one that broke while reading.
TransportFault fault_of(CURLcode code, long os_errno) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      // A reset counts as a broken connection even while connecting; with any other error number
      // the server was not reached.
      return os_errno == ECONNRESET ? TransportFault::interrupted : TransportFault::unreachable;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransportFault::unreachable;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP2:
      return TransportFault::interrupted;
    default:
      break;
  }
  // Reached only by codes the switch does not list. CURLE_SSL_CONNECT_ERROR with ECONNRESET gives
  // interrupted, although its text still says "TLS failure"; CURLE_PEER_FAILED_VERIFICATION with 0
  // gives none.
  if (os_errno == ECONNRESET || os_errno == EPIPE) return TransportFault::interrupted;
  return TransportFault::none;
}

}  // namespace

HttpError transport_failure(CURLcode code, long os_errno, std::string_view detail) {
  return HttpError{HttpFailure::transport, describe(code, os_errno, detail),
                   fault_of(code, os_errno)};
}

HttpError refused_peer_failure(std::string_view address) {
  return HttpError{HttpFailure::transport,
                   "address not allowed: " + std::string(address) + " is not a public address"};
}

HttpError cancelled_failure() {
  return HttpError{HttpFailure::cancelled, "aborted"};
}

HttpError deadline_failure() {
  return HttpError{HttpFailure::deadline, "timed out"};
}

}  // namespace vorlik::http_detail
