/*
 * Keeps one Codex server process for the whole program and carries JSON lines to and from it. A
 * start holds the slot's lock through spawn and handshake; after that callers use their handle
 * without that lock. A request leaves a reply channel under its id, writes one line and waits on
 * the channel, while notifications reach a turn through the CodexRoute registered for its thread.
 * The stopped flag in the shared channels ties this together: a timeout or stop() sets it, and the
 * next start then replaces the server.
 */
#include "agent/providers/cli/codex_app_server.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <utility>

#include "agent/providers/cli/cli_io.hpp"
#include "agent/providers/cli/cli_json.hpp"
#include "agent/providers/cli/codex_home.hpp"
#include "agent/providers/cli/codex_models.hpp"
#include "agent/providers/cli/codex_pump.hpp"
#include "core/process_group.hpp"
#include "core/threads.hpp"

namespace vorlik::agent {
namespace {

using records::ProviderKind;

// Applies to each wait by itself: writing the interrupt, its answer and the turn's end may take 10
// s each, so 30 s in all before the server is stopped.
constexpr Clock::duration kInterruptLimit = 10s;
// How long a stopped server and what it runs have to end on SIGTERM before SIGKILL.
constexpr Clock::duration kStopGrace = 2s;

// The current server with the fingerprint it was started under. Runs hold handles of their own, so
// emptying the slot does not by itself destroy a server still in use.
struct ServerSlot {
  std::mutex mutex;
  std::optional<std::pair<std::string, CodexServerHandle>> content;
};

// Process-wide and never destroyed: the exit path shuts the server down through it.
ServerSlot& server_slot() {
  static auto* slot = new ServerSlot;
  return *slot;
}

AppServerError abandoned(std::string message) {
  return {std::move(message), true};
}

void forget_pending(CodexChannels& channels, std::uint64_t id) {
  std::lock_guard lock(channels.pending_mutex);
  channels.pending.erase(id);
}

std::string error_message(const json& error) {
  if (error.is_object()) {
    const auto message = error.find("message");
    if (message != error.end() && message->is_string()) return message->get<std::string>();
  }
  return dump_json_line(error);
}

json initialize_params() {
  return {{"clientInfo", {{"name", "vorlik"}, {"title", "vorlik"}, {"version", "0.1.0"}}},
          {"capabilities", {{"experimentalApi", false}, {"requestAttestation", false}}}};
}

// True once the turn completed or the route ended; false when `stop` or `deadline` came first.
bool await_turn_end(CodexRoute& route, const std::string& turn_id, std::stop_token stop,
                    Deadline deadline) {
  // Events other than the end are read and thrown away. A closed route can bring no more of them,
  // so it counts as the end.
  while (true) {
    auto event = route.receive(stop, deadline);
    if (!event) return event.error() == ChannelError::closed;
    if (std::holds_alternative<RouteExited>(*event)) return true;
    const auto& note = std::get<RouteNotification>(*event);
    if (note.method == "turn/completed" && event_turn_id(note.params) == turn_id) return true;
  }
}

}  // namespace

CodexAppServer::CodexAppServer(ChildProcess child, std::shared_ptr<CodexChannels> shared)
    : channels(std::move(shared)), child_(std::move(child)) {
  if (const auto pid = child_.id()) {
    if (auto tree = ProcessTree::follow(*pid)) tree_ = std::move(*tree);
  }
}

CodexAppServer::~CodexAppServer() {
  end_child();
}

// May run twice, from stop() and again from the destructor, and from several threads; the lock
// lets one through at a time. The tree goes first so that its processes get their grace before the
// group is killed.
void CodexAppServer::end_child() {
  std::lock_guard lock(child_mutex_);
  if (tree_) tree_->end(kStopGrace);
  kill_process_group(child_);
}

Result<CodexServerHandle> start_codex_app_server(const settings::EffectiveSettings& settings,
                                                 const Environment& login_env) {
  ServerSlot& slot = server_slot();
  // Held to the end of the handshake: runs that start together wait here, and the later ones find
  // the server the first one made.
  std::lock_guard hold(slot.mutex);
  const std::string fingerprint = codex_fingerprint(settings);
  if (slot.content && slot.content->first == fingerprint &&
      !slot.content->second->channels->stopped) {
    return slot.content->second;
  }
  // The slot is emptied before the new start can fail, so a failed one leaves no dead server
  // behind and the next call tries again.
  if (auto old = std::exchange(slot.content, std::nullopt)) stop(*old->second);

  Environment environment = login_env;
  environment["CODEX_HOME"] = prepare_codex_home(settings).string();
  auto child = spawn_process(SpawnRequest{
      .program = settings.providers[ProviderKind::codex].cli_path,
      .arguments = {"app-server"},
      .environment = std::move(environment),
      .stdin_mode = ChildStdio::pipe,
      .stdout_mode = ChildStdio::pipe,
      .stderr_mode = ChildStdio::pipe,
      .new_process_group = true,
  });
  if (!child) {
    return fail(500, fmt::format("codex app-server spawn failed: {}", child.error().message()));
  }
  if (const auto pid = child->id()) spawn_process_watchdog(static_cast<std::uint32_t>(*pid));
  auto channels = std::make_shared<CodexChannels>();
  channels->stdin_pipe = std::move(child->stdin_pipe);
  UniqueFd stdout_pipe = std::move(child->stdout_pipe);
  UniqueFd stderr_pipe = std::move(child->stderr_pipe);
  auto server = std::make_shared<CodexAppServer>(std::move(*child), channels);
  // The pump delivers the answers, so it has to run before initialize is sent. From here on a
  // failed return drops the only handle, and the destructor ends the process.
  TRY(start_codex_pump(std::move(stdout_pipe), std::move(stderr_pipe), channels));

  if (auto answer = request(*server, "initialize", initialize_params()); !answer) {
    return fail(500, std::move(answer).error().message);
  }
  if (auto sent = write_message(*channels, {{"method", "initialized"}}, kCodexRequestLimit);
      !sent) {
    return fail(500, std::move(sent).error().message);
  }
  // Stored only after the handshake, so other runs never get a server that is not ready.
  slot.content.emplace(fingerprint, server);
  return server;
}

Expected<json, AppServerError> request(CodexAppServer& server, std::string_view method, json params,
                                       std::stop_token cancel) {
  return request_with_timeout(server, method, std::move(params), kCodexRequestLimit,
                              std::move(cancel));
}

Expected<json, AppServerError> request_with_timeout(CodexAppServer& server, std::string_view method,
                                                    json params, Clock::duration limit,
                                                    std::stop_token cancel) {
  CodexChannels& channels = *server.channels;
  const std::uint64_t id = server.next_id.fetch_add(1);
  // Room for the one answer. It is entered under its id before the line is written, since the
  // answer may arrive before the write returns.
  auto reply = std::make_shared<BoundedChannel<CodexReply>>(1);
  {
    std::lock_guard lock(channels.pending_mutex);
    auto [entry, added] = channels.pending.try_emplace(id, reply);
    if (!added) {
      entry->second->close();
      entry->second = reply;
    }
  }
  const json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (auto sent = write_message(channels, message, limit, cancel); !sent) {
    forget_pending(channels, id);
    return std::unexpected(std::move(sent).error());
  }
  auto answer = reply->receive(cancel, deadline_after(limit));
  if (answer) {
    if (answer->is_error) return std::unexpected(AppServerError{error_message(answer->value)});
    return std::move(answer->value);
  }
  forget_pending(channels, id);
  switch (answer.error()) {
    case ChannelError::stopped:
      // The line went out whole: the late answer is dropped and the server serves on.
      return std::unexpected(AppServerError{"aborted"});
    case ChannelError::timed_out:
      // The flag only keeps the slot from handing this server out again; ending the process is
      // left to the caller, told by the abandoned mark.
      channels.stopped = true;
      return std::unexpected(
          abandoned(fmt::format("codex app-server timed out waiting for {}", method)));
    case ChannelError::closed:
    case ChannelError::full:
      break;
  }
  return std::unexpected(abandoned("codex app-server exited"));
}

LineWrite write_line(CodexChannels& channels, std::string_view line, Deadline deadline,
                     std::stop_token stop) {
  {
    // The busy flag, not the mutex, reserves the pipe during the write. Other writers thus wait on
    // the condition, where their own cancel or deadline can end the wait.
    std::unique_lock lock(channels.stdin_mutex);
    const WaitStatus free = wait_condition(channels.stdin_free, lock, stop, deadline,
                                           [&channels] { return !channels.stdin_busy; });
    if (free == WaitStatus::stopped) return {LineWrite::End::stopped, {}};
    if (free == WaitStatus::timed_out) return {LineWrite::End::timed_out, {}};
    channels.stdin_busy = true;
  }
  // The empty stop token keeps a cancel from cutting the line. The deadline is the one already
  // used for waiting: of 60 s, 50 spent waiting for the pipe leave 10 for the write.
  const WriteResult written = write_all_before(channels.stdin_pipe.get(), line, deadline, {});
  {
    std::lock_guard lock(channels.stdin_mutex);
    channels.stdin_busy = false;
    channels.stdin_free.notify_all();
  }
  switch (written.end) {
    case WriteEnd::written:
    case WriteEnd::stopped:  // not asked for
      return {};
    case WriteEnd::timed_out:
      return {LineWrite::End::timed_out, {}};
    case WriteEnd::failed:
      break;
  }
  return {LineWrite::End::failed, written.error};
}

Expected<void, AppServerError> write_message(CodexChannels& channels, const json& message,
                                             Clock::duration limit, std::stop_token cancel) {
  const LineWrite written =
      write_line(channels, dump_json_line(message) + "\n", deadline_after(limit), cancel);
  switch (written.end) {
    case LineWrite::End::written:
      return {};
    // The cancel came while waiting for the pipe, so no byte was written and the server can be
    // kept.
    case LineWrite::End::stopped:
      return std::unexpected(AppServerError{"aborted"});
    case LineWrite::End::timed_out:
      channels.stopped = true;
      return std::unexpected(abandoned("codex app-server timed out writing request"));
    case LineWrite::End::failed:
      break;
  }
  return std::unexpected(
      AppServerError{fmt::format("codex app-server write failed: {}", written.error.message())});
}

CodexRoute::CodexRoute(std::shared_ptr<BoundedChannel<RouteEvent>> events, std::string thread_id,
                       std::shared_ptr<CodexChannels> channels)
    : events_(std::move(events)),
      thread_id_(std::move(thread_id)),
      channels_(std::move(channels)) {}

CodexRoute::~CodexRoute() {
  {
    std::lock_guard lock(channels_->routes_mutex);
    const auto entry = channels_->routes.find(thread_id_);
    // Compares the queue as well as the thread id, so a route never removes an entry that belongs
    // to another.
    if (entry != channels_->routes.end() && entry->second.events == events_) {
      channels_->routes.erase(entry);
    }
  }
  events_->close();
}

Expected<RouteEvent, ChannelError> CodexRoute::receive(std::stop_token stop, Deadline deadline) {
  return events_->receive(std::move(stop), deadline);
}

Result<std::unique_ptr<CodexRoute>> register_route(CodexAppServer& server,
                                                   const std::string& thread_id, bool read_only) {
  auto events = std::make_shared<BoundedChannel<RouteEvent>>(kCodexRouteCapacity);
  {
    std::lock_guard lock(server.channels->routes_mutex);
    if (!server.channels->routes.try_emplace(thread_id, CodexRouteEntry{events, read_only})
             .second) {
      return fail(500, fmt::format("codex app-server already has an active route for thread {}",
                                   thread_id));
    }
  }
  return std::make_unique<CodexRoute>(std::move(events), thread_id, server.channels);
}

void interrupt_turn(CodexAppServer& server, const std::string& thread_id,
                    const std::string& turn_id, CodexRoute& route) {
  // The route is drained from the start: a turn still streaming while the interrupt is asked for
  // must not fill its queue, which would end the server every run shares.
  Event ended;
  std::stop_source stop_draining;
  auto drain =
      start_thread("codex-interrupt", [&route, &turn_id, &ended, stop = stop_draining.get_token()] {
        if (await_turn_end(route, turn_id, stop, no_deadline)) ended.set();
      });
  // No cancel token is passed: this can run because the run was cancelled, and a token already
  // stopped would give up the request.
  const auto asked = request_with_timeout(
      server, "turn/interrupt", {{"threadId", thread_id}, {"turnId", turn_id}}, kInterruptLimit);
  const bool turn_ended =
      asked && (drain ? ended.wait_for(kInterruptLimit)
                      : await_turn_end(route, turn_id, {}, deadline_after(kInterruptLimit)));
  // The drain has no deadline of its own, so it needs this to end when the turn does not.
  stop_draining.request_stop();
  if (!turn_ended) stop(server);
}

void archive_thread(CodexAppServer& server, const std::string& thread_id) {
  if (server.channels->stopped) return;  // ended with the server, commands and all
  (void)request_with_timeout(server, "thread/archive", {{"threadId", thread_id}},
                             kInterruptLimit);  // a refusal leaves the server serving others
}

void stop(CodexAppServer& server) {
  // Set before the process is ended, which may take the 2 s grace, so a start meanwhile already
  // passes this server over.
  server.channels->stopped = true;
  server.end_child();
}

void shutdown_app_server() {
  {
    ServerSlot& slot = server_slot();
    // Waits for a start in progress, so a server that is just being made is stopped too.
    std::lock_guard hold(slot.mutex);
    if (auto taken = std::exchange(slot.content, std::nullopt)) stop(*taken->second);
  }
  clear_codex_model_cache();
}

std::string file_stamp(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return path.string();
  const std::int64_t seconds = info.st_mtim.tv_sec;
  // Guards the multiplication: INT64_MAX / 1,000,000,000 is 9,223,372,036, so up to 9,223,372,035
  // s the product plus the nanoseconds fits. Other times become 0, leaving path and size to show a
  // change. A time of 1 s and 5 ns gives 1,000,000,005.
  const std::int64_t nanoseconds = seconds < 0 || seconds > INT64_MAX / 1'000'000'000 - 1
                                       ? 0
                                       : seconds * 1'000'000'000 + info.st_mtim.tv_nsec;
  return fmt::format("{}:{}:{}", path.string(), info.st_size, nanoseconds);
}

std::string codex_fingerprint(const settings::EffectiveSettings& settings) {
  // A file that is missing gives its path alone, so creating the sign-in file later also changes
  // the fingerprint.
  return fmt::format("{}|{}", file_stamp(settings.providers[ProviderKind::codex].cli_path),
                     file_stamp(codex_auth_path(settings)));
}

}  // namespace vorlik::agent
