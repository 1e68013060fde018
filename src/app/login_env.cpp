#include "app/login_env.hpp"

#include <poll.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <vector>

#include "core/process_group.hpp"
#include "core/utf8.hpp"
#include "platform/paths.hpp"

extern char** environ;

namespace vorlik::app {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSentinel = "__KPW_ENV_8f3a2c__";
// NUL-separated so that values spanning several lines arrive whole and cannot pose as
// variables of their own.
constexpr std::string_view kShellCommand =
    R"(printf "%s" "__KPW_ENV_8f3a2c__"; env -0; printf "%s" "__KPW_ENV_8f3a2c__")";
// Far above any real environment; a shell that prints more is not giving us its environment.
constexpr std::size_t kOutputCap = 16 << 20;

// Children need text; a variable that is not valid UTF-8 is left out rather than altered.
Environment inherited_environment() {
  Environment env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0 || !is_valid_utf8(text)) continue;
    env.insert_or_assign(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return env;
}

std::optional<std::string> non_empty(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// SHELL, else the account's shell, else /bin/sh. (macOS falls back to /bin/zsh.)
std::string login_shell() {
  if (auto shell = non_empty(std::getenv("SHELL"))) return *shell;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    if (auto shell = non_empty(found->pw_shell)) return *shell;
  }
  return "/bin/sh";
}

std::filesystem::path home_folder() {
  return platform::home_dir().value_or("/");
}

// Milliseconds left until `deadline`, at least 0.
int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
}

// Reads what the pipe holds right now; false at end of stream or on an error.
bool read_available(int fd, std::string& output) {
  char buffer[8192];
  while (output.size() <= kOutputCap) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return true;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  return false;
}

// Runs the shell and gives its standard output once it has exited; none when it cannot start,
// overflows the cap or is still running at the deadline, in which case its whole process group
// (the shell and whatever its start-up files launched) is killed. Something the start-up files
// left running in the background may hold the pipe open, so the shell's exit, not the end of
// the stream, ends the wait.
std::optional<std::string> run_login_shell(Clock::time_point deadline) {
  SpawnRequest request;
  request.program = login_shell();
  request.arguments = {"-ilc", std::string(kShellCommand)};
  request.stdin_mode = ChildStdio::null;
  request.stdout_mode = ChildStdio::pipe;
  request.stderr_mode = ChildStdio::null;
  request.new_process_group = true;
  auto child = spawn_process(request);
  if (!child) return std::nullopt;

  std::string output;
  bool stream_open = true;
  bool exited = false;
  while (!exited && output.size() <= kOutputCap && Clock::now() < deadline) {
    pollfd watched[2] = {{child->exit_fd(), POLLIN, 0},
                         {stream_open ? child->stdout_pipe.get() : -1, POLLIN, 0}};
    const int ready = ::poll(watched, 2, millis_until(deadline));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (watched[1].revents != 0) stream_open = read_available(child->stdout_pipe.get(), output);
    if (watched[0].revents != 0) {
      exited = true;
      if (stream_open) read_available(child->stdout_pipe.get(), output);
    }
  }
  const bool complete = exited && output.size() <= kOutputCap;
  if (exited)
    (void)child->wait();
  else
    kill_process_group(*child);
  if (!complete) return std::nullopt;
  return output;
}

void append_entries(std::vector<std::string>& out, std::set<std::string, std::less<>>& seen,
                    std::string_view list) {
  while (true) {
    const auto colon = list.find(':');
    const auto entry = list.substr(0, colon);
    if (!entry.empty() && seen.insert(std::string(entry)).second) out.emplace_back(entry);
    if (colon == std::string_view::npos) return;
    list.remove_prefix(colon + 1);
  }
}

}  // namespace

std::optional<Environment> parse_login_shell_output(std::string_view output) {
  const auto first = output.find(kSentinel);
  const auto last = output.rfind(kSentinel);
  if (first == std::string_view::npos || last <= first) return std::nullopt;
  std::string_view body = output.substr(first + kSentinel.size());
  body = body.substr(0, last - first - kSentinel.size());

  Environment captured;
  while (!body.empty()) {
    const auto end = body.find('\0');
    const auto entry = body.substr(0, end);
    const auto equals = entry.find('=');
    if (equals != std::string_view::npos && equals != 0)
      captured.insert_or_assign(std::string(entry.substr(0, equals)),
                                std::string(entry.substr(equals + 1)));
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  if (captured.empty()) return std::nullopt;
  return captured;
}

std::string complete_path(std::string_view login_path, std::string_view inherited_path,
                          const std::filesystem::path& home) {
  std::vector<std::string> entries;
  std::set<std::string, std::less<>> seen;
  append_entries(entries, seen, login_path);
  append_entries(entries, seen, inherited_path);
  const std::string tool_folders[] = {(home / ".asdf/shims").string(),
                                      (home / ".asdf/bin").string(),
                                      "/opt/homebrew/bin",
                                      "/usr/local/bin",
                                      (home / ".local/bin").string(),
                                      "/usr/bin",
                                      "/bin",
                                      "/usr/sbin",
                                      "/sbin"};
  for (const auto& folder : tool_folders) append_entries(entries, seen, folder);
  std::string joined;
  for (const auto& entry : entries) {
    if (!joined.empty()) joined += ':';
    joined += entry;
  }
  return joined;
}

Environment capture_login_shell_env(std::chrono::milliseconds limit,
                                    const Environment& set_for_this_process) {
  Environment env = inherited_environment();
  const auto deadline = Clock::now() + limit;
  if (const auto output = run_login_shell(deadline)) {
    if (auto captured = parse_login_shell_output(decode_utf8_lossy(*output))) {
      for (auto& [name, value] : *captured) env.insert_or_assign(name, std::move(value));
    }
  }
  for (const auto& [name, value] : set_for_this_process) {
    if (auto it = env.find(name); it != env.end() && it->second == value) env.erase(it);
  }
  const char* inherited_path = std::getenv("PATH");
  const auto path = env.find("PATH");
  env["PATH"] =
      complete_path(path == env.end() ? std::string_view{} : std::string_view(path->second),
                    inherited_path == nullptr ? "" : inherited_path, home_folder());
  return env;
}

}  // namespace vorlik::app
