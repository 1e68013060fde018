/*
 * Sends HTTP requests through a shared loop and hands each response back in two stages, headers
 * first and body on demand. A send runs one attempt per redirect hop; an attempt prepares a
 * Transfer, starts it on the loop and waits for the headers. The response then keeps that Transfer
 * and takes body chunks from its queue. The Transfer's mutex guards the state shared with the
 * loop, and it is released before each call that aborts or resumes a transfer.
 */
#include "core/http_client.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/http_failure.hpp"
#include "core/http_loop.hpp"
#include "core/http_redirect.hpp"
#include "core/http_status.hpp"
#include "core/log.hpp"

namespace vorlik {

using http_detail::cancelled_failure;
using http_detail::deadline_failure;
using http_detail::Transfer;

HttpResponse::HttpResponse(std::shared_ptr<http_detail::Loop> loop,
                           std::shared_ptr<http_detail::Transfer> transfer)
    : loop_(std::move(loop)), transfer_(std::move(transfer)) {}

// The source is left with a null transfer, so its destructor has nothing to abandon.
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;

HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept {
  if (this != &other) {
    // The old transfer must end before its pointer is overwritten, or it would go on running with
    // no response to read or stop it.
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
  // The flag was copied under the lock, so the transfer may have finished by now and abort can
  // meet one that is already done.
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

// The view points into the transfer's header list, so it must not be used after the response is
// gone.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  const auto same_name = [&](const HttpHeader& header) {
    return http_detail::equals_ignoring_case(header.name, name);
  };
  const auto found = std::ranges::find_if(transfer_->headers, same_name);
  if (found == transfer_->headers.end()) return std::nullopt;
  return std::string_view(found->value);
}

HttpResult<std::optional<std::string>> HttpResponse::next_chunk(std::stop_token cancel,
                                                                Deadline deadline) {
  // There is no null check: a response that was moved from must not be read.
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
  // Nothing has been taken from the queue, so a later call continues where this one stopped.
  if (waited == WaitStatus::timed_out) return std::unexpected(deadline_failure());
  // An empty queue here means the transfer has finished. Chunks that arrived before a failure are
  // thus handed out first, and the failure is reported once they are used up.
  if (transfer.chunks.empty()) {
    if (transfer.failure) return std::unexpected(*transfer.failure);
    return std::optional<std::string>();
  }
  std::string chunk = std::move(transfer.chunks.front());
  transfer.chunks.pop_front();
  transfer.buffered -= chunk.size();
  // A paused transfer resumes only after the reader has drained the queue to the resume level, not
  // after each chunk. Clearing the flag under the lock keeps the next call from resuming it a
  // second time.
  const bool resume = transfer.paused && transfer.buffered <= http_detail::body_resume_level;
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

HttpResult<HttpResponse> HttpClient::send_once(const HttpRequest& request, std::stop_token cancel,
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
  // Unlike in next_chunk, a passed deadline also aborts: the caller gets no response object
  // through which the transfer could be continued.
  if (waited != WaitStatus::ready) {
    lock.unlock();
    loop_->abort(transfer);
    return std::unexpected(waited == WaitStatus::stopped ? cancelled_failure()
                                                         : deadline_failure());
  }
  // Finished without headers: this relies on a failure having been recorded by then.
  if (!transfer->headers_ready) return std::unexpected(*transfer->failure);
  lock.unlock();
  // The response shares the loop, so it stays readable after the client itself is destroyed.
  return HttpResponse(loop_, std::move(transfer));
}

namespace {

constexpr int kMaxRedirects = 10;

// The request a redirect asks for: 303 turns anything but HEAD into a GET, 301 and 302 turn a
// POST into a GET, as browsers do; 307 and 308 repeat the request as it was.
HttpRequest redirected_request(const HttpRequest& request, std::uint16_t status, std::string url) {
  HttpRequest next = request;
  next.url = std::move(url);
  const bool to_get = (status == 303 && request.method != "HEAD") ||
                      ((status == 301 || status == 302) && request.method == "POST");
  // A POST answered with 302 becomes a GET, while a PUT answered with 302 stays a PUT; with 303
  // both become a GET. The body is dropped, and with it the header that described it.
  if (to_get) {
    next.method = "GET";
    next.body.clear();
    std::erase_if(next.headers, [](const HttpHeader& header) {
      return http_detail::equals_ignoring_case(header.name, "content-type");
    });
  }
  return next;
}

}  // namespace

HttpResult<HttpResponse> HttpClient::send(const HttpRequest& request, std::stop_token cancel,
                                          Deadline headers_by) const {
  std::optional<HttpRequest> redirected;
  for (int hops = 0;; ++hops) {
    const HttpRequest& current = redirected ? *redirected : request;
    // The same deadline is passed on each hop, so it bounds the whole chain of redirects rather
    // than each request.
    auto response = send_once(current, cancel, headers_by);
    if (!response || !is_redirect_status(response->status())) return response;
    const auto location = response->header("location");
    const auto target = location ? redirect_target(current.url, *location) : std::nullopt;
    // A redirect status without a usable location goes to the caller as an ordinary response.
    if (!target) return response;
    // Requests carry keys under names of every kind, and a redirect may point anywhere: only the
    // address that was asked, or another path on its own origin, ever sees the request.
    if (!target->same_origin) {
      return std::unexpected(
          HttpError{HttpFailure::transport,
                    fmt::format("redirect not followed: {} to another host ({})",
                                http_status_text(response->status()), target->authority)});
    }
    // Here hops equals the redirects already followed, so ten are followed and an eleventh fails.
    if (hops == kMaxRedirects) {
      return std::unexpected(HttpError{HttpFailure::transport, "too many redirects"});
    }
    // The new request is complete before the assignment, which matters because current may refer
    // to the very object being replaced.
    redirected = redirected_request(current, response->status(), target->url);
  }
}

Result<HttpClient> make_http_client(const HttpClientOptions& options) {
  return HttpClient(TRY(http_detail::Loop::create(options)));
}

const HttpClient& HTTP_CLIENT() {
  // Never destroyed: its thread must not be joined while static objects are torn down at exit.
  static const HttpClient* const client = [] {
    auto made = make_http_client(user_agent_header({.tcp_keepalive = std::chrono::seconds(30)}));
    // The function returns a reference and cannot report an error, so a failed setup is logged and
    // ends the process.
    if (!made) {
      log_line("http", "{}", made.error().message);
      std::abort();
    }
    return new HttpClient(std::move(*made));
  }();
  return *client;
}

}  // namespace vorlik
