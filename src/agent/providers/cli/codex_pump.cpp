/*
 * Runs the reading side of a codex app-server: one task keeps the tail of its stderr, another
 * reads its stdout as JSON lines. The stdout task answers the server's own requests, hands replies
 * to the callers waiting in the pending map and sends notifications to the route of their thread.
 * Both tasks share the CodexChannels with the callers, and each part of it has its own mutex. When
 * stdout ends, a record cannot be read, a reply cannot be written or a route stays full, the loop
 * stops and every remaining waiter and route gets the same exit text.
 */
#include "agent/providers/cli/codex_pump.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "agent/providers/cli/cli_json.hpp"
#include "core/line_io.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent {
namespace {

constexpr Clock::duration kReplyLimit = 10s;
constexpr Clock::duration kStderrSettle = 500ms;
constexpr Clock::duration kRouteRoomGrace = 1s;

bool is_ascii_blank(std::string_view line) {
  return line.find_first_not_of(" \t\n\f\r") == std::string_view::npos;
}

// The thread a request of the server concerns: the newer requests name it `threadId`, the older
// approvals `conversationId`.
std::optional<std::string> request_thread(const json& params) {
  if (auto thread = text_field(params, "threadId")) return thread;
  return text_field(params, "conversationId");
}

// A request that names no thread, or one without a route, counts as not writable, so the approvals
// derived from it are refused by default.
bool thread_writable(CodexChannels& channels, const json& params) {
  const auto thread = request_thread(params);
  if (!thread) return false;
  std::lock_guard lock(channels.routes_mutex);
  const auto route = channels.routes.find(*thread);
  return route != channels.routes.end() && !route->second.read_only;
}

// Reads until end of file or an error other than EINTR, then sets stderr_closed, which the pump
// waits for before it quotes the tail.
void keep_stderr_tail(UniqueFd pipe, std::shared_ptr<CodexChannels> channels) {
  char buffer[kLineReadBufferBytes];
  while (true) {
    const ssize_t count = ::read(pipe.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    std::lock_guard lock(channels->stderr_mutex);
    std::string& tail = channels->stderr_tail;
    tail.append(buffer, static_cast<std::size_t>(count));
    // Drops the oldest bytes: a tail of 65,000 bytes that gets 1,000 more stands at 66,000 and
    // loses its first 464.
    if (tail.size() > kCodexStderrTailBytes) tail.erase(0, tail.size() - kCodexStderrTailBytes);
  }
  channels->stderr_closed.set();
}

// Lives inside a single task, so the reader and the exit text need no lock. A handler that returns
// false has set exit_text_ first, because end() passes that text on to everyone still waiting.
class Pump {
 public:
  Pump(UniqueFd stdout_pipe, std::shared_ptr<CodexChannels> channels)
      : reader_(std::move(stdout_pipe)), channels_(std::move(channels)) {}

  void run() {
    while (true) {
      // Three outcomes: an error ends the pump with its own text, an empty optional means end of
      // file and keeps the default text, and a line goes on to be parsed.
      auto line = read_jsonl_line(reader_, kJsonlRecordLimitBytes);
      if (!line) {
        exit_text_ = fmt::format("codex app-server stdout failed: {}", line.error().message);
        break;
      }
      if (!*line) {
        // A server that ended wrote its last words just before; they explain the end.
        (void)channels_->stderr_closed.wait_for(kStderrSettle);  // a live holder keeps it open
        break;
      }
      if (is_ascii_blank(**line)) continue;
      auto message = parse_cli_record(**line);
      if (!message) {
        log_plain_line("codex app-server emitted a malformed JSON-RPC line");
        continue;
      }
      if (!dispatch(std::move(*message))) break;
    }
    // Every way out of the loop comes through here, so no waiter is left without an answer.
    end();
  }

 private:
  // False when the pump must give up.
  bool dispatch(json message) {
    if (!message.is_object()) return true;
    const auto method = message.find("method");
    const auto id = message.find("id");
    const bool has_id = id != message.end();
    const bool method_text = method != message.end() && method->is_string();
    const auto found_params = message.find("params");
    // Moves the params out of the message; the method and id iterators still point at their own
    // members, and deliver() later reads just "error" and "result".
    json params = found_params == message.end() ? json() : std::move(*found_params);
    // The two members tell the kinds apart: method and id is a request of the server, a method
    // alone a notification, an id alone a reply to one of our requests. Anything else is ignored.
    if (method_text && has_id) return answer_request(method->get<std::string>(), *id, params);
    if (method_text) return route(method->get<std::string>(), std::move(params));
    if (has_id) deliver(*id, message);
    return true;
  }

  // Echoes the id unchanged, whatever its JSON type, so the server can match the answer. The write
  // happens on the pump's own task, so nothing else is read meanwhile; the time limit keeps a
  // server that has stopped reading from blocking it for good.
  bool answer_request(const std::string& method, const json& id, const json& params) {
    json answer = codex_server_answer(method, params, thread_writable(*channels_, params));
    answer["id"] = id;
    const LineWrite written =
        write_line(*channels_, dump_json_line(answer) + "\n", deadline_after(kReplyLimit), {});
    switch (written.end) {
      case LineWrite::End::written:
      case LineWrite::End::stopped:  // not asked for
        return true;
      case LineWrite::End::timed_out:
        exit_text_ = fmt::format("codex app-server blocked while replying to {}", method);
        return false;
      case LineWrite::End::failed:
        break;
    }
    exit_text_ =
        fmt::format("codex app-server reply to {} failed: {}", method, written.error.message());
    return false;
  }

  // Notifications without a thread, or for a thread without a route, are dropped. The channel is
  // copied out as a shared pointer so that the send, which may wait, runs without the routes mutex
  // and the channel outlives a route removed in the meantime.
  bool route(const std::string& method, json params) {
    const auto thread = text_field(params, "threadId");
    if (!thread) return true;
    std::shared_ptr<BoundedChannel<RouteEvent>> events;
    {
      std::lock_guard lock(channels_->routes_mutex);
      const auto found = channels_->routes.find(*thread);
      if (found == channels_->routes.end()) return true;
      events = found->second.events;
    }
    // A turn drains its route as fast as events come, but a burst can land before it is back at
    // its queue (right after its "turn/start" was answered, say): a moment's grace keeps such a
    // burst from ending the server every run shares, while a route nobody drains still ends it.
    auto offered = events->send(RouteNotification{method, std::move(params)}, {},
                                deadline_after(kRouteRoomGrace));
    // A closed channel means its reader has finished, so the event is dropped and the pump goes
    // on.
    if (offered || offered.error() == ChannelError::closed) return true;
    exit_text_ = fmt::format("codex app-server event queue overflowed for thread {}", *thread);
    return false;
  }

  // Ids that are not unsigned numbers cannot match a key of the pending map and are ignored. The
  // entry is taken out under the lock before the reply is sent, so a second reply with the same id
  // finds nothing.
  void deliver(const json& id, const json& message) {
    if (!id.is_number_unsigned()) return;
    std::shared_ptr<BoundedChannel<CodexReply>> reply;
    {
      std::lock_guard lock(channels_->pending_mutex);
      const auto found = channels_->pending.find(id.get<std::uint64_t>());
      if (found == channels_->pending.end()) return;
      reply = std::move(found->second);
      channels_->pending.erase(found);
    }
    // The presence of "error" decides, even next to a "result"; a reply with neither counts as a
    // success with a null result.
    const auto error = message.find("error");
    (void)reply->try_send(error != message.end()  // a slot of one, filled once
                              ? CodexReply{true, *error}
                              : CodexReply{false, message.value("result", json())});
  }

  // Completes the exit text first and then raises the stopped flag before the maps are emptied.
  // Each map is swapped out under its mutex and served afterwards, so no channel is touched while
  // a lock is held.
  void end() {
    std::string tail;
    {
      std::lock_guard lock(channels_->stderr_mutex);
      // The tail is cut at a byte count, which can split a UTF-8 character at its start; lossy
      // decoding keeps the text valid for the JSON message below.
      tail = decode_utf8_lossy(channels_->stderr_tail);
    }
    const std::string_view trimmed = trim(tail);
    if (!trimmed.empty()) exit_text_ += fmt::format(": {}", trimmed);
    channels_->stopped = true;
    std::map<std::uint64_t, std::shared_ptr<BoundedChannel<CodexReply>>> pending;
    {
      std::lock_guard lock(channels_->pending_mutex);
      pending.swap(channels_->pending);
    }
    for (auto& [id, reply] : pending) {
      (void)reply->try_send(CodexReply{true, {{"message", exit_text_}}});  // a slot of one
      reply->close();
    }
    std::map<std::string, CodexRouteEntry> routes;
    {
      std::lock_guard lock(channels_->routes_mutex);
      routes.swap(channels_->routes);
    }
    for (auto& [thread, entry] : routes) {
      (void)entry.events->try_send(RouteExited{exit_text_});  // a full queue loses it
      // Closing follows the last event, so a reader whose full queue lost the exit text still
      // finds the channel ended.
      entry.events->close();
    }
  }

  BufferedFdReader reader_;
  std::shared_ptr<CodexChannels> channels_;
  std::string exit_text_ = "codex app-server exited";
};

}  // namespace

Result<void> start_codex_pump(UniqueFd stdout_pipe, UniqueFd stderr_pipe,
                              std::shared_ptr<CodexChannels> channels) {
  // Tasks, so the end of the process waits for them once the server is stopped.
  TRY(start_task("codex-stderr", [pipe = std::move(stderr_pipe), channels]() mutable {
    keep_stderr_tail(std::move(pipe), std::move(channels));
  }));
  TRY(start_task("codex-pump",
                 [pump = Pump(std::move(stdout_pipe), channels)]() mutable { pump.run(); }));
  return {};
}

// Depends on nothing but its arguments and the clock. The caller adds the id.
json codex_server_answer(std::string_view method, const json& params, bool writable) {
  if (method == "currentTime/read") {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    // A clock set before 1970 gives a negative count, which is sent as 0.
    return {{"result", {{"currentTimeAt", seconds < 0 ? 0 : seconds}}}};
  }
  // The two approval families carry the same decision in different words: approved or denied here,
  // accept or decline for the item requests below.
  if (method == "applyPatchApproval" || method == "execCommandApproval") {
    return {{"result", {{"decision", writable ? "approved" : "denied"}}}};
  }
  if (method == "item/fileChange/requestApproval" ||
      method == "item/commandExecution/requestApproval") {
    return {{"result", {{"decision", writable ? "accept" : "decline"}}}};
  }
  if (method == "item/permissions/requestApproval") {
    // Starts from an empty grant; a writable thread gets exactly the permissions it asked for, and
    // a request without that member still grants nothing.
    json granted = json::object();
    if (writable && params.is_object()) {
      if (const auto asked = params.find("permissions"); asked != params.end()) granted = *asked;
    }
    return {{"result", {{"permissions", std::move(granted)}, {"scope", "turn"}}}};
  }
  // -32601 is JSON-RPC's code for an unknown method, so the server gets a definite answer instead
  // of waiting for one.
  return {{"error",
           {{"code", -32601},
            {"message", fmt::format("unsupported codex server request: {}", method)},
            {"data", {{"paramsPresent", !params.is_null()}}}}}};
}

}  // namespace vorlik::agent
