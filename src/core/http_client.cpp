#include "core/http_client.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/http_failure.hpp"
#include "core/http_loop.hpp"
#include "core/log.hpp"

namespace vorlik {

using http_detail::cancelled_failure;
using http_detail::deadline_failure;
using http_detail::Transfer;

HttpResponse::HttpResponse(std::shared_ptr<http_detail::Loop> loop,
                           std::shared_ptr<http_detail::Transfer> transfer)
    : loop_(std::move(loop)), transfer_(std::move(transfer)) {}

HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;

HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept {
  if (this != &other) {
    abandon();
    loop_ = std::move(other.loop_);
    transfer_ = std::move(other.transfer_);
  }
  return *this;
}

HttpResponse::~HttpResponse() {
  abandon();
}

void HttpResponse::abandon() {
  if (!transfer_) return;
  bool running = false;
  {
    std::lock_guard lock(transfer_->mutex);
    running = !transfer_->finished;
  }
  if (running) loop_->abort(transfer_);
  transfer_.reset();
}

// Status and headers are fixed once the response exists, so they are read without the lock.
std::uint16_t HttpResponse::status() const {
  return transfer_->status;
}

const std::vector<HttpHeader>& HttpResponse::headers() const {
  return transfer_->headers;
}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  const auto same_name = [&](const HttpHeader& header) {
    return std::ranges::equal(header.name, name, [](unsigned char a, unsigned char b) {
      return std::tolower(a) == std::tolower(b);
    });
  };
  const auto found = std::ranges::find_if(transfer_->headers, same_name);
  if (found == transfer_->headers.end()) return std::nullopt;
  return std::string_view(found->value);
}

HttpResult<std::optional<std::string>> HttpResponse::next_chunk(std::stop_token cancel,
                                                                Deadline deadline) {
  Transfer& transfer = *transfer_;
  std::unique_lock lock(transfer.mutex);
  const WaitStatus waited = wait_condition(transfer.changed, lock, cancel, deadline, [&] {
    return !transfer.chunks.empty() || transfer.finished;
  });
  if (waited == WaitStatus::stopped) {
    lock.unlock();
    loop_->abort(transfer_);
    return std::unexpected(cancelled_failure());
  }
  if (waited == WaitStatus::timed_out) return std::unexpected(deadline_failure());
  if (transfer.chunks.empty()) {
    if (transfer.failure) return std::unexpected(*transfer.failure);
    return std::optional<std::string>();
  }
  std::string chunk = std::move(transfer.chunks.front());
  transfer.chunks.pop_front();
  transfer.buffered -= chunk.size();
  const bool resume = transfer.paused && transfer.buffered < http_detail::body_buffer_limit;
  if (resume) transfer.paused = false;
  lock.unlock();
  if (resume) loop_->resume(transfer_);
  return std::optional<std::string>(std::move(chunk));
}

HttpClientOptions user_agent_header(HttpClientOptions options) {
  options.user_agent = "vorlik";
  return options;
}

HttpClient::HttpClient(std::shared_ptr<http_detail::Loop> loop) : loop_(std::move(loop)) {}

HttpResult<HttpResponse> HttpClient::send(const HttpRequest& request, std::stop_token cancel,
                                          Deadline headers_by) const {
  if (cancel.stop_requested()) return std::unexpected(cancelled_failure());
  auto transfer = std::make_shared<Transfer>();
  if (auto prepared =
          http_detail::prepare_transfer(*transfer, request, loop_->options(), loop_->share());
      !prepared) {
    return std::unexpected(std::move(prepared).error());
  }
  loop_->start(transfer);
  std::unique_lock lock(transfer->mutex);
  const WaitStatus waited = wait_condition(transfer->changed, lock, cancel, headers_by, [&] {
    return transfer->headers_ready || transfer->finished;
  });
  if (waited != WaitStatus::ready) {
    lock.unlock();
    loop_->abort(transfer);
    return std::unexpected(waited == WaitStatus::stopped ? cancelled_failure()
                                                         : deadline_failure());
  }
  if (!transfer->headers_ready) return std::unexpected(*transfer->failure);
  lock.unlock();
  return HttpResponse(loop_, std::move(transfer));
}

Result<HttpClient> make_http_client(const HttpClientOptions& options) {
  return HttpClient(TRY(http_detail::Loop::create(options)));
}

const HttpClient& HTTP_CLIENT() {
  // Never destroyed: its thread must not be joined while static objects are torn down at exit.
  static const HttpClient* const client = [] {
    auto made = make_http_client(user_agent_header({.tcp_keepalive = std::chrono::seconds(30)}));
    if (!made) {
      log_line("http", "{}", made.error().message);
      std::abort();
    }
    return new HttpClient(std::move(*made));
  }();
  return *client;
}

}  // namespace vorlik
