#include "services/chatgpt_callback.hpp"

#include <arpa/inet.h>
#include <fmt/core.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <vector>

#include "core/text.hpp"
#include "core/url_text.hpp"
#include "core/utf8.hpp"

namespace vorlik::services {

namespace {

using namespace std::chrono_literals;

// A request line of this many bytes or more (its line feed counted) is refused.
constexpr std::size_t kRequestLineLimit = 8192;
// How long one connection may take to send its request line; a browser sends it at once.
constexpr Clock::duration kConnectionReadLimit = 5s;
// Connections read side by side; more wait in the listen queue.
constexpr std::size_t kOpenConnectionLimit = 16;

constexpr std::string_view kSignedInAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
    "<html><body style=\"font-family:system-ui;text-align:center;padding-top:4rem\">"
    "<h2>Signed in</h2><p>You can close this tab and return to Vorlik.</p></body></html>";
constexpr std::string_view kBadRequestAnswer =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\n\r\nBad request";
constexpr std::string_view kNotFoundAnswer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

struct Connection {
  UniqueFd socket;
  std::string line;
  Deadline deadline;
};

// What one connection came to.
struct Step {
  enum class Kind { reading, closed, code, failed } kind = Kind::reading;
  std::string text;            // the code, or the failure's message
  std::uint16_t status = 500;  // a failure's
};

Step failed(std::uint16_t status, std::string message) {
  return {Step::Kind::failed, std::move(message), status};
}

// Best effort within the connection's time; answers are far smaller than a socket's buffer.
Result<void> send_answer(int socket, std::string_view answer, Deadline deadline) {
  while (!answer.empty()) {
    const ssize_t sent = ::send(socket, answer.data(), answer.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      answer.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{socket, POLLOUT, 0};
      const int ready = ::poll(&writable, 1, poll_timeout_ms(deadline));
      if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
      if (ready == 0) return fail(504, errno_text(ETIMEDOUT));
      return fail(500, errno_text(errno));
    }
    return fail(500, errno_text(sent < 0 ? errno : EPIPE));
  }
  return {};
}

// The rest of the request (its headers) is left unread, but what has already arrived is dropped
// before the close: closing over unread input resets the connection, which can cost the browser
// the answer it was just sent.
void discard_arrived_input(int socket) {
  std::array<char, 4096> scratch{};
  for (int reads = 0; reads < 16; ++reads)
    if (::recv(socket, scratch.data(), scratch.size(), MSG_DONTWAIT) <= 0) break;
}

Result<void> answer_and_close(int socket, std::string_view answer, Deadline deadline) {
  auto sent = send_answer(socket, answer, deadline);
  discard_arrived_input(socket);
  (void)::shutdown(socket, SHUT_WR);  // the socket is closed by its owner right after
  return sent;
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> parts;
  constexpr std::string_view kBlank = " \t\v\f\r\n";
  std::size_t at = text.find_first_not_of(kBlank);
  while (at != std::string_view::npos) {
    const std::size_t end = std::min(text.find_first_of(kBlank, at), text.size());
    parts.push_back(text.substr(at, end - at));
    at = text.find_first_not_of(kBlank, end);
  }
  return parts;
}

// The service's verdict on a callback that carries one: the code, or why the sign-in ends.
// Anything without this sign-in's own state comes from some other page (any page can send the
// browser here) and is answered and passed over.
Step judge_callback(std::string_view query, std::string_view state) {
  const auto pairs = parse_callback_query(query);
  const auto sent_state = pairs.find("state");
  if (sent_state == pairs.end() || sent_state->second != state) return {Step::Kind::closed};
  if (const auto error = pairs.find("error"); error != pairs.end()) {
    if (error->second == "access_denied")
      return failed(403, "ChatGPT sign-in was cancelled or denied");
    const auto description = pairs.find("error_description");
    if (description != pairs.end() && !trim(description->second).empty())
      return failed(401, description->second);
    return failed(401, "ChatGPT sign-in failed");
  }
  const auto code = pairs.find("code");
  if (code == pairs.end())
    return failed(502, "ChatGPT sign-in callback did not include an authorization code");
  return {Step::Kind::code, code->second};
}

// Answers a request line that cannot be served; the wait goes on.
Step refuse(Connection& connection) {
  // A client that cannot take the answer is no concern of the sign-in.
  (void)answer_and_close(connection.socket.get(), kBadRequestAnswer, connection.deadline);
  return {Step::Kind::closed};
}

// Answers a whole request line; only the callback path with this sign-in's state can end it.
Step answer_request(Connection& connection, std::string_view state) {
  std::string_view line = connection.line;
  if (!is_valid_utf8(line)) return refuse(connection);
  while (line.ends_with('\r') || line.ends_with('\n')) line.remove_suffix(1);
  if (line.empty()) return {Step::Kind::closed};
  const int socket = connection.socket.get();
  const auto parts = split_whitespace(line);
  if (parts.size() < 3 || parts[0] != "GET" || !parts[2].starts_with("HTTP/")) {
    return refuse(connection);
  }
  const std::string_view target = parts[1];
  const std::size_t question = target.find('?');
  if (target.substr(0, question) != kChatgptCallbackPath) {
    (void)answer_and_close(socket, kNotFoundAnswer, connection.deadline);
    return {Step::Kind::closed};
  }
  Step verdict = judge_callback(
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1), state);
  if (verdict.kind != Step::Kind::code) {
    (void)answer_and_close(socket, kBadRequestAnswer, connection.deadline);
    return verdict;
  }
  if (auto sent = answer_and_close(socket, kSignedInAnswer, connection.deadline); !sent)
    return failed(500, fmt::format("failed to write ChatGPT sign-in callback response: {}",
                                   sent.error().message));
  return verdict;
}

// Reads what the connection has sent so far, one byte at a time so nothing past the request
// line is taken; answers the line once it is whole. A line too long, or a connection that fails,
// is dropped and the wait goes on.
Step read_request_line(Connection& connection, std::string_view state) {
  for (;;) {
    if (connection.line.size() >= kRequestLineLimit) return refuse(connection);
    char byte = 0;
    const ssize_t got = ::recv(connection.socket.get(), &byte, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
    if (got < 0) return {Step::Kind::closed};
    if (got == 0) return answer_request(connection, state);
    connection.line += byte;
    if (byte == '\n') {
      if (connection.line.size() >= kRequestLineLimit) return refuse(connection);
      return answer_request(connection, state);
    }
  }
}

// Wakes the wait when the sign-in is cancelled.
class CancelWake {
 public:
  explicit CancelWake(std::stop_token cancel)
      : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        on_cancel_(std::move(cancel), Signal{this}) {}
  int fd() const { return fd_.get(); }

 private:
  struct Signal {
    CancelWake* wake;
    void operator()() const {
      const std::uint64_t one = 1;
      (void)!::write(wake->fd_.get(), &one, sizeof one);
    }
  };
  UniqueFd fd_;
  std::stop_callback<Signal> on_cancel_;
};

}  // namespace

Result<CallbackListener> listen_for_callback(std::uint16_t port) {
  const auto failure = [port](int error) {
    if (error == EADDRINUSE)
      return fail(
          409,
          fmt::format("port {} is in use — close any other Codex/ChatGPT sign-in and retry", port));
    return fail(
        500, fmt::format("failed to start ChatGPT sign-in callback server: {}", errno_text(error)));
  };
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return failure(errno);
  const int reuse = 1;
  (void)::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.get(), SOMAXCONN) != 0)
    return failure(errno);
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return failure(errno);
  return CallbackListener{std::move(socket), ntohs(address.sin_port)};
}

Result<std::string> wait_for_callback(const CallbackListener& listener, const CallbackWait& wait) {
  const CancelWake wake(wait.cancel);
  if (wake.fd() < 0)
    return fail(500, fmt::format("ChatGPT sign-in callback failed: {}", errno_text(errno)));
  std::vector<Connection> connections;
  std::vector<pollfd> watched;
  for (;;) {
    if (wait.cancel.stop_requested()) return fail(499, "ChatGPT sign-in cancelled");
    const Deadline now = Clock::now();
    if (now >= wait.deadline) return fail(504, "ChatGPT sign-in timed out after 5 minutes");
    std::erase_if(connections, [&](const Connection& c) { return c.deadline <= now; });

    Deadline next = wait.deadline;
    watched.assign(
        {{wake.fd(), POLLIN, 0},
         {listener.socket.get(),
          static_cast<short>(connections.size() < kOpenConnectionLimit ? POLLIN : 0), 0}});
    for (const Connection& connection : connections) {
      watched.push_back({connection.socket.get(), POLLIN, 0});
      next = std::min(next, connection.deadline);
    }
    if (::poll(watched.data(), watched.size(), poll_timeout_ms(next)) < 0) {
      if (errno == EINTR) continue;
      return fail(500, fmt::format("ChatGPT sign-in callback failed: {}", errno_text(errno)));
    }
    if (watched[0].revents != 0) continue;  // the cancel, seen at the top

    for (std::size_t i = 0; i < connections.size(); ++i) {
      if (watched[i + 2].revents == 0) continue;
      Step step = read_request_line(connections[i], wait.state);
      if (step.kind == Step::Kind::code) return std::move(step.text);
      if (step.kind == Step::Kind::failed) return fail(step.status, std::move(step.text));
      if (step.kind == Step::Kind::closed) connections[i].socket.reset();
    }
    std::erase_if(connections, [](const Connection& c) { return !c.socket; });

    if (watched[1].revents != 0) {
      UniqueFd accepted(
          ::accept4(listener.socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (accepted) {
        connections.push_back({std::move(accepted),
                               {},
                               std::min(wait.deadline, deadline_after(kConnectionReadLimit))});
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR &&
                 errno != ECONNABORTED) {
        return fail(500, fmt::format("ChatGPT sign-in callback failed: {}", errno_text(errno)));
      }
    }
  }
}

std::map<std::string, std::string, std::less<>> parse_callback_query(std::string_view query) {
  std::map<std::string, std::string, std::less<>> pairs;
  for (auto& [name, value] : form_decode_pairs(query))
    pairs.insert_or_assign(std::move(name), std::move(value));
  return pairs;
}

}  // namespace vorlik::services
