#include "support/loopback_http_server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace vorlik::testing {

LoopbackHttpServer::LoopbackHttpServer(std::optional<TlsFiles> tls) : tls_(tls.has_value()) {
  if (tls) {
    server_ = std::make_unique<httplib::SSLServer>(tls->certificate.c_str(), tls->key.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) std::abort();
  // Small writes of a streamed reply must leave at once, not wait for Nagle's timer.
  server_->set_tcp_nodelay(true);
  // Shutting down waits for idle kept-alive connections; a client that keeps its pool (a
  // process-wide one) would otherwise hold every test up for httplib's default five seconds.
  server_->set_keep_alive_timeout(1);
  // Recorded before the reply is written, so a client never sees an answer to an unrecorded
  // request.
  server_->set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    RecordedRequest recorded{request.method, request.path,        {},
                             request.body,   request.remote_port, request.target};
    for (const auto& [name, value] : request.headers) {
      // httplib adds the peer's address as headers of its own; they were never sent.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      recorded.headers.emplace_back(name, value);
    }
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(recorded));
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) std::abort();
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stopping_.request_stop();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackHttpServer::start() {
  // The socket already listens, so clients may connect before this thread reaches accept().
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the loop runs would be missed, and the destructor would wait on it for ever.
  const Deadline bound = deadline_after(std::chrono::seconds(10));
  while (!server_->is_running() && Clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) +
         std::string(path);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::reply_in_chunks(httplib::Response& response,
                                         std::vector<std::string> chunks,
                                         std::chrono::milliseconds gap, std::string content_type) {
  auto pending = std::make_shared<std::vector<std::string>>(std::move(chunks));
  response.set_chunked_content_provider(
      content_type,
      [this, pending, gap, next = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
        if (next > 0 && !interruptible_sleep(gap, stopping_.get_token())) return false;
        if (next == pending->size()) {
          sink.done();
          return true;
        }
        const std::string& chunk = (*pending)[next++];
        return sink.write(chunk.data(), chunk.size());
      });
}

void LoopbackHttpServer::reply_then_stall(httplib::Response& response, std::string first,
                                          std::string content_type) {
  response.set_chunked_content_provider(
      content_type,
      [this, first = std::move(first), sent = false](std::size_t, httplib::DataSink& sink) mutable {
        if (!sent) {
          sent = true;
          return sink.write(first.data(), first.size());
        }
        while (sink.is_writable()) {
          if (!interruptible_sleep(std::chrono::milliseconds(2), stopping_.get_token())) {
            return false;
          }
        }
        hang_up_.set();
        return false;
      });
}

void LoopbackHttpServer::reply_then_close(httplib::Response& response, std::string first,
                                          std::size_t announced_length, std::string content_type) {
  response.set_content_provider(
      announced_length, content_type,
      [first = std::move(first)](std::size_t, std::size_t, httplib::DataSink& sink) {
        sink.write(first.data(), first.size());
        return false;  // httplib drops the connection when a provider gives up
      });
}

int refused_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace vorlik::testing
