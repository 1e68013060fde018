/*
 * Runs git as a child process and passes its standard output on in chunks, under one deadline that
 * covers both the reading and the wait for the exit. stream_git spawns the child, polls its pipe
 * until end of file, then polls for its exit and checks the status. git_output sits on top and
 * collects the chunks into one string up to a cap. A timeout or read error kills the child's
 * process group and yields false.
 */
#include "agent/tracker_git.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/process_group.hpp"
#include "core/wait.hpp"

namespace vorlik::agent {
namespace {

// Rounds up, so 0.3 ms left becomes 1 and poll does not return just short of the deadline. A
// passed deadline gives 0, an immediate check, because a negative value would make poll wait
// forever.
int poll_timeout(Deadline deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// Waits for `fd` to become readable; false when the deadline passes first.
bool wait_readable(int fd, Deadline deadline) {
  for (;;) {
    pollfd watched{fd, POLLIN, 0};
    // The timeout is worked out anew on each round, so signals that interrupt poll cannot stretch
    // the deadline. A closed pipe also counts as ready; the following read then reports end of
    // file.
    const int ready = ::poll(&watched, 1, poll_timeout(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool stream_git(const TrackerGit& git, const std::vector<std::string>& arguments,
                const std::function<void(std::string_view)>& sink) {
  // Git only looks here: a repository's own config may not start an fsmonitor program, and
  // status takes no optional lock, so the user's own `git add` never meets our index.lock.
  Environment environment = git.environment;
  environment["GIT_OPTIONAL_LOCKS"] = "0";
  SpawnRequest request{.program = "git",
                       .arguments = {"-c", "core.fsmonitor=false", "-C", git.root.string()},
                       .environment = std::move(environment),
                       .stdin_mode = ChildStdio::null,
                       .stdout_mode = ChildStdio::pipe,
                       .stderr_mode = ChildStdio::null,
                       .new_process_group = true};
  // The caller's arguments go last because git takes its global options, such as -c and -C, before
  // the subcommand.
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  auto child = spawn_process(request);
  if (!child) return false;
  const Deadline deadline = deadline_after(git.timeout);

  std::string buffer(65536, '\0');
  const int out = child->stdout_pipe.get();
  for (;;) {
    if (!wait_readable(out, deadline)) {
      kill_process_group(*child);
      return false;
    }
    const ssize_t n = ::read(out, buffer.data(), buffer.size());
    if (n > 0) {
      sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      kill_process_group(*child);
      return false;
    }
  }
  // End of output does not mean the process has ended, as a child can close its output and run on.
  // Polling the exit descriptor first keeps wait from blocking past the deadline.
  if (!wait_readable(child->exit_fd(), deadline)) {
    kill_process_group(*child);
    return false;
  }
  auto status = child->wait();
  return status && *status == 0;
}

std::optional<std::string> git_output(const TrackerGit& git,
                                      const std::vector<std::string>& arguments, std::size_t cap) {
  std::string output;
  bool over_cap = false;
  const bool ok = stream_git(git, arguments, [&](std::string_view bytes) {
    // Exactly `cap` bytes still fit. Beyond that the bytes are discarded but reading goes on, so
    // git does not stall on a full pipe; the flag voids the result at the end.
    if (output.size() + bytes.size() > cap) {
      over_cap = true;
      return;
    }
    output.append(bytes);
  });
  if (!ok || over_cap) return std::nullopt;
  return output;
}

}  // namespace vorlik::agent
