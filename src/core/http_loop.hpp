#pragma once

// Internal to the HTTP client: the transfer record shared between a caller and the loop thread,
// and the loop that owns libcurl's multi handle.

#include <curl/curl.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "core/http_client.hpp"

namespace vorlik::http_detail {

// Header names compare without regard to ASCII case.
bool equals_ignoring_case(std::string_view a, std::string_view b);

// Body bytes held for a slow reader before the transfer is paused.
inline constexpr std::size_t body_buffer_limit = 1 << 20;
// A paused transfer resumes once the reader has taken the held bytes down to this. Resuming as
// soon as one chunk was taken would wake the loop for every chunk of a fast sender, and pause it
// again one chunk later.
inline constexpr std::size_t body_resume_level = body_buffer_limit / 2;

struct Transfer {
  Transfer();
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Set up by the caller before the loop sees the transfer, then only touched by the loop.
  CURL* easy = nullptr;
  curl_slist* header_lines = nullptr;
  std::string body;
  char error_text[CURL_ERROR_SIZE] = {};
  std::vector<HttpHeader> incoming_headers;
  PeerAddresses peers = PeerAddresses::any;
  // The last address `peers` refused, as text.
  std::string refused_peer;

  std::mutex mutex;
  std::condition_variable_any changed;
  // Guarded by `mutex`.
  bool headers_ready = false;
  std::uint16_t status = 0;
  std::vector<HttpHeader> headers;
  std::deque<std::string> chunks;
  std::size_t buffered = 0;
  bool paused = false;
  bool finished = false;
  std::optional<HttpError> failure;
};

// Fills the easy handle of `transfer` for `request`; refuses what cannot be sent as given.
HttpResult<void> prepare_transfer(Transfer& transfer, const HttpRequest& request,
                                  const HttpClientOptions& options, CURLSH* share);

// One thread per client drives every transfer of that client through one multi handle, so
// connections (HTTP/2 streams included) are pooled across callers and a cancel can remove a
// transfer between two socket events instead of at the next progress tick.
class Loop {
 public:
  static Result<std::shared_ptr<Loop>> create(const HttpClientOptions& options);
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  const HttpClientOptions& options() const { return options_; }
  CURLSH* share() const { return share_; }

  void start(std::shared_ptr<Transfer> transfer);
  // Removes the transfer and closes its connection if it is still running.
  void abort(std::shared_ptr<Transfer> transfer);
  void resume(std::shared_ptr<Transfer> transfer);

 private:
  enum class Action { start, abort, resume };
  struct Command {
    Action action;
    std::shared_ptr<Transfer> transfer;
  };

  Loop(HttpClientOptions options, CURLM* multi, CURLSH* share);
  static void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user);
  static void unlock_share(CURL*, curl_lock_data data, void* user);
  void post(Action action, std::shared_ptr<Transfer> transfer);
  void run();
  void apply(const Command& command);
  void collect_finished();
  void finish(const std::shared_ptr<Transfer>& transfer, std::optional<HttpError> failure);

  HttpClientOptions options_;
  CURLM* multi_;
  CURLSH* share_;
  // One lock per kind of shared data, as libcurl asks for.
  std::mutex share_locks_[CURL_LOCK_DATA_LAST];

  std::mutex queue_mutex_;
  std::vector<Command> queue_;
  bool stopping_ = false;

  // Loop thread only.
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active_;
  std::jthread thread_;
};

}  // namespace vorlik::http_detail
