#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/wait.hpp"

namespace vorlik::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Two requests with the same client port came over the same connection.
  int remote_port = 0;
  // The path with its query, as the request line gave it.
  std::string target;
};

// A certificate and its private key, as PEM files.
struct TlsFiles {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

// An HTTP server on 127.0.0.1 and a free port, for tests of code that talks HTTP. Register routes
// on `routes()`, then `start()`. Handlers may use the reply helpers below to stream, stall or
// hang up; every helper ends promptly when the server is destroyed. Given `tls`, it speaks
// https with that certificate.
class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(std::optional<TlsFiles> tls = std::nullopt);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  httplib::Server& routes() { return *server_; }
  void start();

  int port() const { return port_; }
  // "http://127.0.0.1:{port}" (https with TLS) followed by `path`.
  std::string url(std::string_view path) const;
  // Requests handled so far, in order.
  std::vector<RecordedRequest> requests() const;

  // Sends each chunk as soon as it is due, `gap` apart, as a chunked body.
  void reply_in_chunks(httplib::Response& response, std::vector<std::string> chunks,
                       std::chrono::milliseconds gap, std::string content_type = "text/plain");
  // Sends `first` and then nothing more, until the client hangs up.
  void reply_then_stall(httplib::Response& response, std::string first,
                        std::string content_type = "text/plain");
  // Announces `announced_length` bytes, sends `first` and closes the connection.
  void reply_then_close(httplib::Response& response, std::string first,
                        std::size_t announced_length, std::string content_type = "text/plain");

  // True once a stalled reply has seen its client hang up, waiting at most `bound`.
  bool wait_for_hang_up(Clock::duration bound) const { return hang_up_.wait_for(bound); }

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = -1;
  std::thread thread_;
  std::stop_source stopping_;
  Event hang_up_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

// A self-signed certificate for 127.0.0.1, valid for a day, written into `folder`; the
// certificate file is also what a client trusts to reach the server.
TlsFiles make_loopback_certificate(const std::filesystem::path& folder);

// A loopback port nobody listens on: bound once, then released.
int refused_loopback_port();

}  // namespace vorlik::testing
