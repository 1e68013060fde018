/*
 * Runs the libcurl transfers of a Loop on one thread. Other threads post start, abort and resume
 * commands to a queue; run applies them, lets libcurl make progress and collects what ended, so
 * active transfers are handled by that thread alone while it runs. A Transfer has to go through
 * prepare_transfer before it is started. The callbacks on_header and on_body then fill it under
 * its mutex and wake its waiters, and finish records the outcome once. A full body buffer pauses
 * the transfer until a resume command is applied.
 */
#include "core/http_loop.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "core/http_failure.hpp"
#include "core/threads.hpp"

namespace vorlik::http_detail {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The parameters are unsigned char because std::tolower is undefined for negative values, which
  // a plain char can hold. Texts of different length compare unequal.
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

namespace {

// An idle loop has nothing to wait for but a posted command, whose wake-up ends the wait at once;
// ticking every second would wake the process sixty times a minute for nothing.
constexpr int kIdleWaitMs = 60 * 60 * 1000;
// While transfers run, libcurl shortens this wait to its own next timer.
constexpr int kBusyWaitMs = 1000;

// RFC 9110 token characters: anything else could change the shape of the request line or header.
bool is_token(std::string_view text) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::ranges::all_of(text, [](unsigned char c) {
    return std::isalnum(c) != 0 || extra.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool is_safe_header_value(std::string_view value) {
  // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the view
  // would end before it. A CR or LF in a value would start a new header line.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool names_header(const HttpRequest& request, std::string_view name) {
  return std::ranges::any_of(
      request.headers, [&](const HttpHeader& h) { return equals_ignoring_case(h.name, name); });
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::uint16_t response_code(CURL* easy) {
  // libcurl writes a long here, and 0 while no status has arrived. Clamping comes before the
  // narrowing, so an odd status cannot wrap around in 16 bits.
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  return static_cast<std::uint16_t>(std::clamp(code, 0L, 999L));
}

// Called with the transfer's lock held.
void publish_headers(Transfer& transfer, std::uint16_t status) {
  // Once this flag is set, on_header ignores further lines, so incoming_headers is moved out a
  // single time and trailers cannot alter what the reader sees.
  transfer.headers_ready = true;
  transfer.status = status;
  transfer.headers = std::move(transfer.incoming_headers);
}

// libcurl passes one complete header line per call, including the status line and the closing
// blank line. A return value other than length would fail the transfer, so ignored lines still
// report length.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  {
    std::lock_guard lock(transfer.mutex);
    if (transfer.headers_ready) return length;  // trailers
  }
  if (line.starts_with("HTTP/")) {
    // A new status line starts a new block. When a 103 is followed by a 200, the headers of the
    // 103 are dropped here and only those of the 200 are published.
    transfer.incoming_headers.clear();
    return length;
  }
  if (!line.empty()) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    HttpHeader header{std::string(line.substr(0, colon)),
                      std::string(trim_spaces(line.substr(colon + 1)))};
    transfer.incoming_headers.push_back(std::move(header));
    return length;
  }
  // The blank line closes a header block. Interim answers are not the response the caller waits
  // for.
  const std::uint16_t code = response_code(transfer.easy);
  if (code < 200) return length;
  {
    std::lock_guard lock(transfer.mutex);
    publish_headers(transfer, code);
  }
  // Waiters are woken after the lock is released, so they do not wake only to block on the mutex.
  transfer.changed.notify_all();
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (length == 0) return 0;
  {
    std::lock_guard lock(transfer.mutex);
    // If body bytes come before a header block was published, what has been gathered so far is
    // published first, so a reader never finds chunks without a status.
    if (!transfer.headers_ready) publish_headers(transfer, response_code(transfer.easy));
    // Tested before the chunk is added, so the buffer may pass the limit by part of one chunk:
    // with a single byte of room left, the whole chunk is still taken.
    if (transfer.buffered >= body_buffer_limit) {
      // libcurl keeps these bytes and offers them again once the reader resumes the transfer.
      transfer.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    transfer.chunks.emplace_back(data, length);
    transfer.buffered += length;
  }
  transfer.changed.notify_all();
  return length;
}

curl_socket_t open_checked_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto& transfer = *static_cast<Transfer*>(user);
  // The check sees the resolved address libcurl is about to connect to, not the host name. The
  // refused address is remembered because libcurl itself will only report a failed connection.
  if (!peer_allowed(transfer.peers, &address->addr)) {
    transfer.refused_peer = address_text(&address->addr).value_or("?");
    return CURL_SOCKET_BAD;
  }
  // SOCK_CLOEXEC keeps the connection from leaking into programs this process executes.
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// A reused connection opens no socket: the address it is connected to is checked again before
// anything is sent on it.
int check_connected_peer(void* user, char* address, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (peer_allowed(transfer.peers, std::string_view(address))) return CURL_PREREQFUNC_OK;
  transfer.refused_peer = address;
  return CURL_PREREQFUNC_ABORT;
}

HttpError invalid_request(std::string message) {
  return HttpError{HttpFailure::transport, std::move(message)};
}

// curl_global_init runs once per process; its result is kept so that later calls to Loop::create
// see the same failure.
std::once_flag global_init_once;
CURLcode global_init_result = CURLE_OK;

}  // namespace

Transfer::Transfer() : easy(curl_easy_init()) {}

Transfer::~Transfer() {
  // The easy handle goes first because it still points to header_lines. By then it must have left
  // the multi handle, which the loop ensures by removing it before dropping its reference.
  if (easy != nullptr) curl_easy_cleanup(easy);
  curl_slist_free_all(header_lines);
}

// Validates the method and headers, then configures the easy handle. libcurl keeps pointers to the
// transfer, its header list, error buffer and body, so the Transfer must stay at the same address
// until the handle is cleaned up.
HttpResult<void> prepare_transfer(Transfer& transfer, const HttpRequest& request,
                                  const HttpClientOptions& options, CURLSH* share) {
  CURL* easy = transfer.easy;
  if (easy == nullptr) return std::unexpected(transport_failure(CURLE_OUT_OF_MEMORY, 0, ""));
  if (!is_token(request.method)) return std::unexpected(invalid_request("invalid method"));

  std::vector<HttpHeader> headers;
  if (options.user_agent && !names_header(request, "user-agent")) {
    headers.push_back({"User-Agent", *options.user_agent});
  }
  for (const HttpHeader& header : request.headers) {
    if (!is_token(header.name) || !is_safe_header_value(header.value)) {
      // The name only: values often carry keys.
      return std::unexpected(invalid_request("invalid header: " + header.name));
    }
    headers.push_back(header);
  }
  // A POST without a body still takes the body branch, so it is sent as a POST with length 0.
  const bool has_body = !request.body.empty() || request.method == "POST";
  for (const HttpHeader& header : headers) {
    // "Name;" is libcurl's way to send an empty value ("Name:" would remove the header).
    const std::string line =
        header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    transfer.header_lines = curl_slist_append(transfer.header_lines, line.c_str());
  }
  // Send exactly what the caller asked for: no form content type and no 100-continue round trip
  // that libcurl would otherwise add to a body.
  if (has_body && !names_header(request, "content-type")) {
    // A name with a colon and no value tells libcurl to leave that header out.
    transfer.header_lines = curl_slist_append(transfer.header_lines, "Content-Type:");
  }
  if (!names_header(request, "expect")) {
    transfer.header_lines = curl_slist_append(transfer.header_lines, "Expect:");
  }

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  const char* protocols = request.https_only ? "https" : "http,https";
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
  if (options.ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, options.ca_file->c_str());
  // libcurl follows no redirect: `HttpClient::send` judges each one, as it knows what the request
  // carries.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  // HTTP/2 is negotiated only over TLS; plain HTTP stays on version 1.1.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // No PIPEWAIT: over plain HTTP whether a connection can be shared is known only once its first
  // response arrives, so one silent request would hold back every other request to its host.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error_text);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.header_lines);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  if (options.tcp_keepalive) {
    const long seconds = static_cast<long>(options.tcp_keepalive->count());
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, seconds);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, seconds);
  }
  transfer.peers = request.peers;
  if (request.peers != PeerAddresses::any) {
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_checked_socket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, check_connected_peer);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
  }
  if (request.timeout) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
  }
  if (has_body) {
    // CURLOPT_POSTFIELDS stores the pointer without copying, so the bytes need to live in the
    // transfer rather than in the caller's request.
    transfer.body = request.body;
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(transfer.body.size()));
    // CURLOPT_POST already yields the word POST. For a PUT with a body, the custom request
    // replaces only that word and the body is sent the same way.
    if (request.method != "POST")
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "HEAD") {
    // Tells libcurl to expect no body. Merely renaming a GET to HEAD would leave it waiting for
    // bytes that never come.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  return {};
}

Result<std::shared_ptr<Loop>> Loop::create(const HttpClientOptions& options) {
  std::call_once(global_init_once,
                 [] { global_init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_init_result != CURLE_OK) {
    return fail(500, std::string("HTTP client could not be built: ") +
                         curl_easy_strerror(global_init_result));
  }
  CURLM* multi = curl_multi_init();
  CURLSH* share = curl_share_init();
  if (multi == nullptr || share == nullptr) {
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (share != nullptr) curl_share_cleanup(share);
    return fail(500, "HTTP client could not be built: out of memory");
  }
  std::shared_ptr<Loop> loop(new Loop(options, multi, share));
  // The lock callbacks receive the loop through this pointer, so they have to be in place before
  // the thread starts using the share.
  curl_share_setopt(share, CURLSHOPT_USERDATA, loop.get());
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Loop::lock_share);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Loop::unlock_share);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  // The thread gets a raw pointer on purpose: a shared_ptr held by it would keep the loop alive,
  // and the destructor that stops the thread would never run.
  loop->thread_ = TRY(start_thread("http", [raw = loop.get()] { raw->run(); }));
  return loop;
}

Loop::Loop(HttpClientOptions options, CURLM* multi, CURLSH* share)
    : options_(std::move(options)), multi_(multi), share_(share) {}

// Stops and joins the thread first; after that nothing else touches active_, and each remaining
// transfer can be detached and finished as cancelled. Handles leave the multi handle before it is
// cleaned up, and the share goes last because the easy connections use it.
Loop::~Loop() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  if (thread_.joinable()) thread_.join();
  for (auto& [easy, transfer] : active_) {
    curl_multi_remove_handle(multi_, easy);
    finish(transfer, cancelled_failure());
  }
  active_.clear();
  queue_.clear();
  curl_multi_cleanup(multi_);
  curl_share_cleanup(share_);
}

void Loop::lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  // Each kind of shared data has its own lock. The requested access mode is ignored, so readers
  // also exclude one another.
  static_cast<Loop*>(user)->share_locks_[data].lock();
}

void Loop::unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<Loop*>(user)->share_locks_[data].unlock();
}

void Loop::start(std::shared_ptr<Transfer> transfer) {
  post(Action::start, std::move(transfer));
}

void Loop::abort(std::shared_ptr<Transfer> transfer) {
  post(Action::abort, std::move(transfer));
}

void Loop::resume(std::shared_ptr<Transfer> transfer) {
  post(Action::resume, std::move(transfer));
}

void Loop::post(Action action, std::shared_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back({action, std::move(transfer)});
  }
  // curl_multi_wakeup may be called from any thread. A wake-up sent while the loop is not polling
  // makes its next poll return at once, so a command posted just after the queue was swapped does
  // not wait for the timeout.
  curl_multi_wakeup(multi_);
}

void Loop::run() {
  for (;;) {
    std::vector<Command> batch;
    {
      std::lock_guard lock(queue_mutex_);
      if (stopping_) return;
      // Swapping empties the queue in one step, so commands are applied without the lock and other
      // threads can keep posting.
      batch.swap(queue_);
    }
    for (const Command& command : batch) apply(command);
    int running = 0;
    curl_multi_perform(multi_, &running);
    collect_finished();
    curl_multi_poll(multi_, nullptr, 0, active_.empty() ? kIdleWaitMs : kBusyWaitMs, nullptr);
  }
}

void Loop::apply(const Command& command) {
  CURL* easy = command.transfer->easy;
  switch (command.action) {
    case Action::start:
      if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        // A handle that could not be added never enters active_, so it is finished here; otherwise
        // its waiter would get no outcome.
        finish(command.transfer, transport_failure(CURLE_FAILED_INIT, 0, ""));
        return;
      }
      active_.emplace(easy, command.transfer);
      return;
    case Action::abort:
      // Removing a running transfer closes its connection (or resets its HTTP/2 stream).
      if (active_.erase(easy) > 0) curl_multi_remove_handle(multi_, easy);
      // Harmless for a transfer that already ended, since finish keeps the first outcome.
      finish(command.transfer, cancelled_failure());
      return;
    case Action::resume:
      // A resume may arrive after the transfer ended, so only active handles are touched.
      // Unpausing can call on_body before it returns, so no transfer lock may be held here.
      if (active_.contains(easy)) curl_easy_pause(easy, CURLPAUSE_CONT);
      return;
  }
}

void Loop::collect_finished() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    // The message becomes invalid once its handle is removed from the multi handle, so the handle
    // and result are copied out first.
    CURL* easy = message->easy_handle;
    const CURLcode code = message->data.result;
    const auto found = active_.find(easy);
    if (found == active_.end()) continue;
    // Takes over the reference before the map entry is erased, so the transfer outlives the
    // removal and finish.
    std::shared_ptr<Transfer> transfer = std::move(found->second);
    active_.erase(found);
    curl_multi_remove_handle(multi_, easy);
    std::optional<HttpError> failure;
    if (code != CURLE_OK) {
      long os_errno = 0;
      curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
      // A refused address takes precedence, because the libcurl code then only reflects the
      // callback that stopped the connection.
      failure = transfer->refused_peer.empty()
                    ? transport_failure(code, os_errno, transfer->error_text)
                    : refused_peer_failure(transfer->refused_peer);
    }
    finish(transfer, std::move(failure));
  }
}

// The first outcome wins: a later abort finds finished set and changes nothing. Runs on the loop
// thread, or in the destructor after the join, so reading the easy handle does not race with
// libcurl.
void Loop::finish(const std::shared_ptr<Transfer>& transfer, std::optional<HttpError> failure) {
  const std::uint16_t code = response_code(transfer->easy);
  {
    std::lock_guard lock(transfer->mutex);
    if (transfer->finished) return;
    transfer->finished = true;
    transfer->failure = std::move(failure);
    // A response whose header block never closed (no blank line before the end) is still final.
    if (!transfer->headers_ready && !transfer->failure) {
      publish_headers(*transfer, code);
    }
  }
  transfer->changed.notify_all();
}

}  // namespace vorlik::http_detail
