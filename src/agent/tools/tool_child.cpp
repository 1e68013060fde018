#include "agent/tools/tool_child.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

#include "core/process_group.hpp"
#include "core/utf8.hpp"
#include "core/wait.hpp"

namespace vorlik::agent::tools {
namespace {

constexpr std::size_t read_size = 8192;

struct Stream {
  UniqueFd fd;
  CappedCapture capture;

  // Reads what the pipe holds now; end of file or a read error closes the stream. Past the cap
  // bytes are read and counted but dropped, so the child never blocks on a full pipe.
  void drain() {
    char buffer[read_size];
    while (fd) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        fd.reset();
        return;
      }
      const auto got = static_cast<std::uint64_t>(n);
      const auto limit = std::numeric_limits<std::uint64_t>::max();
      capture.total = capture.total > limit - got ? limit : capture.total + got;
      const std::size_t room = kept_bytes_per_stream - capture.kept.size();
      capture.kept.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
  }
};

void set_nonblocking(const UniqueFd& fd) {
  if (!fd) return;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

// The group first, so the shell's own children are reached too; the child alone when the group
// cannot be signalled.
void signal_group(pid_t pid, int signal) {
  if (::kill(-pid, signal) != 0) ::kill(pid, SIGKILL);
}

}  // namespace

std::string pipe_output_text(const CappedCapture& capture) {
  std::string text = is_valid_utf8(capture.kept) ? capture.kept : decode_utf8_lossy(capture.kept);
  if (capture.total <= capture.kept.size()) return text;
  return fmt::format("[… discarded {} output bytes while draining …]\n{}",
                     capture.total - capture.kept.size(), text);
}

Expected<ChildProcess, std::error_code> spawn_supervised(SpawnRequest request) {
  request.stdin_mode = ChildStdio::null;
  request.stdout_mode = ChildStdio::pipe;
  request.stderr_mode = ChildStdio::pipe;
  request.new_process_group = true;
  auto child = spawn_process(request);
  if (child) spawn_process_watchdog(static_cast<std::uint32_t>(*child->id()));
  return child;
}

Expected<SupervisedRun, std::error_code> supervise_child(ChildProcess& child,
                                                         std::chrono::milliseconds time_limit,
                                                         std::chrono::milliseconds grace,
                                                         std::stop_token abort) {
  const pid_t pid = *child.id();
  Stream out{std::move(child.stdout_pipe), {}};
  Stream err{std::move(child.stderr_pipe), {}};
  set_nonblocking(out.fd);
  set_nonblocking(err.fd);
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  std::stop_callback on_abort(abort, [&wake] {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
  });

  SupervisedRun run;
  const Deadline deadline = deadline_after(time_limit);
  // Set once the group was asked to end: when SIGKILL follows.
  std::optional<Deadline> kill_at;
  bool killed = false;
  while (!child.exit_status() || out.fd || err.fd) {
    const bool exited = child.exit_status().has_value();
    const bool stop_collecting = abort.stop_requested() || Clock::now() >= deadline;
    if (!exited && !kill_at && stop_collecting) {
      run.ending = abort.stop_requested() ? ChildEnding::aborted : ChildEnding::timed_out;
      signal_group(pid, SIGTERM);
      kill_at = deadline_after(grace);
    }
    if (!exited && kill_at && !killed && Clock::now() >= *kill_at) {
      signal_group(pid, SIGKILL);
      killed = true;
    }
    if (exited && (stop_collecting || run.ending != ChildEnding::exited)) {
      // Whatever of the group still holds a pipe goes now; what it wrote is already in the pipe.
      ::kill(-pid, SIGKILL);
      out.drain();
      err.drain();
      break;
    }
    pollfd fds[4];
    nfds_t count = 0;
    // Once the group was asked to end, the abort has said all it had to say.
    const int wake_fd = kill_at ? -1 : wake.get();
    for (int fd : {out.fd.get(), err.fd.get(), exited ? -1 : child.exit_fd(), wake_fd}) {
      if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
    }
    const Deadline until = killed ? no_deadline : kill_at ? *kill_at : deadline;
    if (::poll(fds, count, poll_timeout_ms(until)) < 0 && errno != EINTR) {
      const std::error_code error(errno, std::system_category());
      kill_process_group(child);
      return std::unexpected(error);
    }
    out.drain();
    err.drain();
    if (!exited) {
      auto reaped = child.try_wait();
      if (!reaped) {
        kill_process_group(child);
        return std::unexpected(reaped.error());
      }
    }
  }
  run.wait_status = *child.exit_status();
  run.out = std::move(out.capture);
  run.err = std::move(err.capture);
  return run;
}

}  // namespace vorlik::agent::tools
