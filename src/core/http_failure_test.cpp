/*
 * Checks transport_failure with a table that pairs a CURLcode, an error number and a detail text
 * with the whole expected HttpError, so text and fault are verified together.
 */
#include "core/http_failure.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace vorlik::http_detail {
namespace {

TEST(HttpFailure, AConnectionFaultIsTakenFromTheCodeAndTheSystemsError) {
  // The two CURLE_COULDNT_CONNECT rows differ only in the error number, which moves the fault from
  // unreachable to interrupted. The TLS rows carry a detail because it becomes part of their text;
  // the others expect fixed texts.
  const struct {
    CURLcode code;
    long os_errno;
    const char* detail;
    HttpError expected;
  } cases[] = {
      {CURLE_COULDNT_CONNECT,
       ECONNREFUSED,
       "",
       {HttpFailure::transport, "connection refused", TransportFault::unreachable}},
      {CURLE_COULDNT_CONNECT,
       ECONNRESET,
       "",
       {HttpFailure::transport, "connection reset", TransportFault::interrupted}},
      {CURLE_COULDNT_RESOLVE_HOST,
       0,
       "",
       {HttpFailure::transport, "dns error: could not resolve host", TransportFault::unreachable}},
      {CURLE_RECV_ERROR,
       EPIPE,
       "",
       {HttpFailure::transport, "broken pipe", TransportFault::interrupted}},
      // A handshake the peer cut is a broken connection; a certificate refused is not.
      {CURLE_SSL_CONNECT_ERROR,
       ECONNRESET,
       "Connection reset by peer",
       {HttpFailure::transport, "TLS failure: Connection reset by peer",
        TransportFault::interrupted}},
      {CURLE_PEER_FAILED_VERIFICATION,
       0,
       "bad certificate",
       {HttpFailure::transport, "TLS failure: bad certificate", TransportFault::none}},
      {CURLE_URL_MALFORMAT, 0, "", {HttpFailure::transport, "invalid URL", TransportFault::none}},
  };
  for (const auto& c : cases) {
    // The loop goes on after a mismatch, so the expected message identifies the failing row.
    SCOPED_TRACE(c.expected.message);
    EXPECT_EQ(transport_failure(c.code, c.os_errno, c.detail), c.expected);
  }
}

}  // namespace
}  // namespace vorlik::http_detail
