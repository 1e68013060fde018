#include "core/process_runner.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>

#include "core/log.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace vorlik {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t chunk_size = 8192;
constexpr std::size_t chunks_per_turn = 8;
constexpr std::size_t write_size = 65536;
// Whatever the child wrote before it exited is already in the pipe and readable at once; a
// stream that stays open and silent this long after the exit is held by a descendant.
constexpr auto quiet_after_exit = std::chrono::milliseconds(250);

struct Capture {
  UniqueFd fd;
  std::size_t cap;
  std::string kept;

  // A read error ends the stream like end of file: what was kept so far stands.
  void pump() {
    char buffer[chunk_size];
    for (std::size_t turn = 0; turn < chunks_per_turn && fd; ++turn) {
      ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        // Past the cap the bytes are read and dropped so the child never blocks on a full pipe.
        std::size_t room = cap - std::min(cap, kept.size());
        kept.append(buffer, std::min(room, static_cast<std::size_t>(n)));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        fd.reset();
      }
    }
  }
};

struct InputFeed {
  UniqueFd fd;
  std::string_view rest;
  std::string_view program;

  void pump() {
    while (fd && !rest.empty()) {
      ssize_t n = ::write(fd.get(), rest.data(), std::min(rest.size(), write_size));
      if (n > 0) {
        rest.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      int error = n == 0 ? EIO : errno;
      log_line("git", "failed to write stdin to {}: {}", program,
               std::system_category().message(error));
      rest = {};
    }
    // The child sees end of input once everything was written (or writing gave up).
    fd.reset();
  }
};

void set_nonblocking(const UniqueFd& fd) {
  if (!fd) return;
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

Clock::time_point deadline_after(std::uint64_t timeout_ms) {
  // Far-future timeouts must not overflow the clock.
  constexpr std::uint64_t ten_years_ms = 10ULL * 365 * 24 * 3600 * 1000;
  if (timeout_ms > ten_years_ms) return Clock::time_point::max();
  return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

int poll_timeout(Clock::time_point now, Clock::time_point until) {
  if (until <= now) return 0;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return static_cast<int>(std::min<long long>(left, INT_MAX));
}

ProcessFailure failure(std::string message) {
  return ProcessFailure{.message = std::move(message)};
}

ProcessFailure system_failure(std::string_view program, const std::error_code& error) {
  return failure(fmt::format("{}: {}", program, error.message()));
}

// The child leads its own group, so helpers it started (ssh under a push, say) end with it.
void kill_and_reap(ChildProcess& child) {
  if (auto pid = child.id()) {
    ::kill(-*pid, SIGKILL);
    ::kill(*pid, SIGKILL);
  }
  (void)child.wait();
}

// Valid output, the usual case, is moved rather than copied: it can be megabytes.
std::string to_text(std::string&& bytes) {
  return is_valid_utf8(bytes) ? std::move(bytes) : decode_utf8_lossy(bytes);
}

ProcessResult outcome(int status, std::string_view command, Capture& out, Capture& err) {
  std::string stdout_text = to_text(std::move(out.kept));
  std::string stderr_text = to_text(std::move(err.kept));
  if (status == 0) return ProcessOutput{std::move(stdout_text), std::move(stderr_text)};
  std::string_view trimmed = trim(stderr_text);
  ProcessFailure result{
      .message = trimmed.empty() ? fmt::format("{} failed", command) : std::string(trimmed),
      .stdout_text = std::move(stdout_text),
      .stderr_text = std::move(stderr_text),
      .exited_normally = WIFEXITED(status),
      .exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 0,
  };
  return std::unexpected(std::move(result));
}

}  // namespace

ProcessResult run_process(const Environment& environment,
                          const std::optional<std::filesystem::path>& working_folder,
                          const std::optional<std::string>& input, std::string_view program,
                          std::span<const std::string> arguments, std::uint64_t timeout_ms,
                          std::size_t cap, std::stop_token cancel) {
  const std::string command = fmt::format("{} {}", program, fmt::join(arguments, " "));
  if (cancel.stop_requested()) return std::unexpected(failure(command + " cancelled"));

  SpawnRequest request{
      .program = std::string(program),
      .arguments = {arguments.begin(), arguments.end()},
      .environment = environment,
      .working_folder = working_folder,
      .stdin_mode = input ? ChildStdio::pipe : ChildStdio::null,
      .new_process_group = true,
  };
  // The cancel wakes the poll loop below through this counter.
  UniqueFd wake;
  if (cancel.stop_possible()) {
    wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) return std::unexpected(system_failure(program, {errno, std::system_category()}));
  }
  auto child = spawn_process(request);
  if (!child) return std::unexpected(system_failure(program, child.error()));

  // Input is written while the output is read, all under the deadline, so a child that never
  // reads a large input cannot hang the caller.
  const auto deadline = deadline_after(timeout_ms);
  Capture out{std::move(child->stdout_pipe), cap, {}};
  Capture err{std::move(child->stderr_pipe), cap, {}};
  InputFeed feed{std::move(child->stdin_pipe), input ? std::string_view(*input) : "", program};
  set_nonblocking(out.fd);
  set_nonblocking(err.fd);
  set_nonblocking(feed.fd);

  std::stop_callback on_cancel(cancel, [&wake] {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake.get(), &one, sizeof one);
  });

  std::optional<int> status;
  Clock::time_point drain_limit{};
  Clock::time_point quiet_until{};
  while (true) {
    auto now = Clock::now();
    if (!status && now >= deadline) {
      kill_and_reap(*child);
      return std::unexpected(failure(fmt::format("{} timed out after {}ms", command, timeout_ms)));
    }
    if (status && ((!out.fd && !err.fd) || now >= std::min(drain_limit, quiet_until))) break;

    pollfd fds[5];
    nfds_t count = 0;
    auto watch = [&](int fd, short events) -> pollfd* {
      if (fd < 0) return nullptr;
      fds[count] = pollfd{fd, events, 0};
      return &fds[count++];
    };
    pollfd* out_poll = watch(out.fd.get(), POLLIN);
    pollfd* err_poll = watch(err.fd.get(), POLLIN);
    pollfd* feed_poll = watch(feed.fd.get(), POLLOUT);
    pollfd* exit_poll = watch(status ? -1 : child->exit_fd(), POLLIN);
    pollfd* wake_poll = watch(wake.get(), POLLIN);

    auto until = status ? std::min(drain_limit, quiet_until) : deadline;
    if (::poll(fds, count, poll_timeout(now, until)) < 0) {
      if (errno == EINTR) continue;
      std::error_code error(errno, std::system_category());
      kill_and_reap(*child);
      return std::unexpected(system_failure(program, error));
    }
    if (wake_poll && wake_poll->revents) {
      kill_and_reap(*child);
      return std::unexpected(failure(command + " cancelled"));
    }
    bool got_output = false;
    if (out_poll && out_poll->revents) out.pump(), got_output = true;
    if (err_poll && err_poll->revents) err.pump(), got_output = true;
    if (feed_poll && feed_poll->revents) feed.pump();
    if (exit_poll && exit_poll->revents) {
      auto reaped = child->try_wait();
      if (!reaped) return std::unexpected(system_failure(program, reaped.error()));
      if (*reaped) {
        status = **reaped;
        // One last write tells apart a child that closed its input (logged) from a descendant
        // that still holds it open (nothing to report); either way writing stops here.
        feed.pump();
        feed.fd.reset();
        drain_limit = std::max(deadline, Clock::now() + quiet_after_exit);
        quiet_until = Clock::now() + quiet_after_exit;
      }
    }
    if (status && got_output) quiet_until = Clock::now() + quiet_after_exit;
  }
  return outcome(*status, command, out, err);
}

}  // namespace vorlik
