#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "core/bounded_channel.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "core/process_tree.hpp"
#include "core/wait.hpp"
#include "settings/settings.hpp"

// The one Codex app-server every run shares: started on demand, replaced when it died or when
// the CLI or the sign-in file changed, spoken to by request and answer, its notifications routed
// to the turn of their thread.
namespace vorlik::agent {

using namespace std::chrono_literals;

inline constexpr std::size_t kCodexRouteCapacity = 8;
inline constexpr Clock::duration kCodexRequestLimit = 60s;

struct RouteNotification {
  std::string method;
  json params;  // null when the message had none
};
// The server's output ended or its pump gave up; the route closes after it.
struct RouteExited {
  std::string message;
};
using RouteEvent = std::variant<RouteNotification, RouteExited>;

// An answer of the server: its `result`, or its `error` value.
struct CodexReply {
  bool is_error = false;
  json value;
};

struct CodexRouteEntry {
  std::shared_ptr<BoundedChannel<RouteEvent>> events;
  // The server's requests for approval on a read-only thread are declined.
  bool read_only = true;
};

// What the server and its stdout pump share.
struct CodexChannels {
  // Every outgoing line is written whole while this is held.
  std::mutex stdin_mutex;
  std::condition_variable_any stdin_free;
  bool stdin_busy = false;
  UniqueFd stdin_pipe;

  std::mutex pending_mutex;  // "codex pending"
  std::map<std::uint64_t, std::shared_ptr<BoundedChannel<CodexReply>>> pending;

  std::mutex routes_mutex;  // "codex routes"
  std::map<std::string, CodexRouteEntry> routes;

  std::mutex stderr_mutex;  // "codex stderr tail"
  std::string stderr_tail;
  Event stderr_closed;

  std::atomic<bool> stopped = false;
};

// One whole line written under the stdin lock. `stop` ends only the wait for the lock: a line
// once begun is finished, so the server never sees half of one unless the deadline passed.
struct LineWrite {
  enum class End { written, stopped, timed_out, failed } end = End::written;
  std::error_code error;
};
LineWrite write_line(CodexChannels& channels, std::string_view line, Deadline deadline,
                     std::stop_token stop);

class CodexAppServer {
 public:
  CodexAppServer(ChildProcess child, std::shared_ptr<CodexChannels> channels);
  CodexAppServer(const CodexAppServer&) = delete;
  CodexAppServer& operator=(const CodexAppServer&) = delete;
  // The last handle takes the server's process group with it.
  ~CodexAppServer();

  const std::shared_ptr<CodexChannels> channels;
  std::atomic<std::uint64_t> next_id = 1;

 private:
  friend void stop(CodexAppServer& server);
  void end_child();
  std::mutex child_mutex_;
  ChildProcess child_;
  // What its turns' commands started, which may have left its process group.
  std::unique_ptr<ProcessTree> tree_;
};

using CodexServerHandle = std::shared_ptr<CodexAppServer>;

// A failed request or write. `abandoned`: the exchange was given up with a line possibly
// half-written or a time limit passed, so the server is no longer trusted and must be stopped.
struct AppServerError {
  std::string message;
  bool abandoned = false;
};

// The running shared server, or a new one (replacing one that stopped or is outdated).
Result<CodexServerHandle> start_codex_app_server(const settings::EffectiveSettings& settings,
                                                 const Environment& login_env);

// A request with the 60-second limit.
Expected<json, AppServerError> request(CodexAppServer& server, std::string_view method, json params,
                                       std::stop_token cancel = {});
// The write and the wait for the answer each have the whole `limit`. A cancel gives up the wait
// ("aborted") but never a line half-written: once a line is being written it is finished.
Expected<json, AppServerError> request_with_timeout(CodexAppServer& server, std::string_view method,
                                                    json params, Clock::duration limit,
                                                    std::stop_token cancel = {});
Expected<void, AppServerError> write_message(CodexChannels& channels, const json& message,
                                             Clock::duration limit, std::stop_token cancel = {});

// The receiving end of one Codex thread's notifications; dropping it removes the route.
class CodexRoute {
 public:
  CodexRoute(std::shared_ptr<BoundedChannel<RouteEvent>> events, std::string thread_id,
             std::shared_ptr<CodexChannels> channels);
  CodexRoute(const CodexRoute&) = delete;
  CodexRoute& operator=(const CodexRoute&) = delete;
  ~CodexRoute();

  // The next event; `closed` once the route is closed and empty.
  Expected<RouteEvent, ChannelError> receive(std::stop_token stop, Deadline deadline);
  const std::string& thread_id() const { return thread_id_; }

 private:
  std::shared_ptr<BoundedChannel<RouteEvent>> events_;
  std::string thread_id_;
  std::shared_ptr<CodexChannels> channels_;
};

// Fails with "codex app-server already has an active route for thread {}" when one exists.
Result<std::unique_ptr<CodexRoute>> register_route(CodexAppServer& server,
                                                   const std::string& thread_id, bool read_only);

// Asks the server to interrupt the turn and waits (10 s) for its end, draining the route
// meanwhile; a server that does not manage it is stopped. Never fails.
void interrupt_turn(CodexAppServer& server, const std::string& thread_id,
                    const std::string& turn_id, CodexRoute& route);

// Asks the server to archive a thread, which ends whatever its turns still run (10 s); a server
// that is stopped, or that refuses, is left as it is. Never fails.
void archive_thread(CodexAppServer& server, const std::string& thread_id);

// Marks the server stopped and ends its process group; the next start replaces it.
void stop(CodexAppServer& server);

// Takes the server out of the slot and stops it, then forgets the listed models. Called on exit
// and whenever the provider settings change.
void shutdown_app_server();

// "{path}:{size}:{mtime in ns}", or the path alone when its metadata cannot be read.
std::string file_stamp(const std::filesystem::path& path);
// The CLI's stamp and the sign-in file's: a change of either replaces the server.
std::string codex_fingerprint(const settings::EffectiveSettings& settings);

}  // namespace vorlik::agent
