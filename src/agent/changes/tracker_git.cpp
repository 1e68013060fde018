/*
 * Runs git as a child process under a time bound, either once per command or as one process that
 * serves many objects. spawn_git turns the invocation made by tracker_git into a child; stream_git
 * reads its output to the end, and git_output collects that under a cap. GitObjectReader keeps its
 * child alive: ask writes a name to its input, and answer parses the reply from a buffer that
 * carries surplus bytes over to the next answer. A failure drops that child, so later calls return
 * at once.
 */
#include "agent/changes/tracker_git.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/process_group.hpp"
#include "core/wait.hpp"

namespace vorlik::agent {
namespace {

// Rounds up, so 0.4 ms left gives 1 rather than a 0 that would end the wait early. A passed
// deadline gives 0, which still lets poll report what is ready now.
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
    const int ready = ::poll(&watched, 1, poll_timeout(deadline));
    // A hang-up or error counts as readable too: the read that follows then reports the end or the
    // failure.
    if (ready > 0) return true;
    if (ready == 0) return false;
    // A signal only restarts the wait; the timeout is worked out again from the fixed deadline, so
    // signals cannot stretch it.
    if (errno != EINTR) return false;
  }
}

bool wait_writable(int fd, Deadline deadline) {
  for (;;) {
    pollfd watched{fd, POLLOUT, 0};
    const int ready = ::poll(&watched, 1, poll_timeout(deadline));
    // Unlike on the read side, a wake-up with only an error or hang-up is a failure here.
    if (ready > 0) return (watched.revents & POLLOUT) != 0;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

std::optional<ChildProcess> spawn_git(const TrackerGit& git,
                                      const std::vector<std::string>& arguments,
                                      ChildStdio stdin_mode) {
  if (!git.invocation) return std::nullopt;
  SpawnRequest request{.program = "git",
                       .arguments = services::git_arguments(*git.invocation, arguments),
                       .environment = git.invocation->environment,
                       .stdin_mode = stdin_mode,
                       .stdout_mode = ChildStdio::pipe,
                       .stderr_mode = ChildStdio::null,
                       .new_process_group = true};
  auto child = spawn_process(request);
  if (!child) return std::nullopt;
  return std::move(*child);
}

}  // namespace

TrackerGit tracker_git(std::filesystem::path root, const Environment& login_env,
                       std::chrono::milliseconds timeout) {
  // Built before the return, which moves `root` away.
  auto invocation = services::untrusted_repo_git(login_env, root.native(),
                                                 static_cast<std::uint64_t>(timeout.count()));
  return TrackerGit{std::move(root), std::move(invocation), timeout};
}

// The sink may have taken part of the output before this returns false, so the caller has to
// discard it then. Each view is valid only during its call, as the buffer is reused.
bool stream_git(const TrackerGit& git, const std::vector<std::string>& arguments,
                const std::function<void(std::string_view)>& sink) {
  auto child = spawn_git(git, arguments, ChildStdio::null);
  if (!child) return false;
  // One deadline covers all reads and the exit, so output that trickles in cannot extend the run.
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
  // The end of output is not yet the exit. Waiting for the exit under the deadline first keeps
  // wait() from blocking on a git that closed its output but runs on.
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
    // Exactly `cap` bytes still pass: with a cap of 10 and 8 held, a piece of 2 is kept and one of
    // 3 sets the flag. Git is not stopped then; the rest is still read.
    if (output.size() + bytes.size() > cap) {
      over_cap = true;
      return;
    }
    output.append(bytes);
  });
  if (!ok || over_cap) return std::nullopt;
  return output;
}

struct GitObjectReader::Batch {
  std::chrono::milliseconds timeout;
  std::optional<ChildProcess> child;
  // Bytes read past the answer in hand.
  std::string pending;
  std::size_t pending_at = 0;

  // Dropping the child makes the failure lasting, since ask and answer both test for it first.
  Outcome fail() {
    if (child) kill_process_group(*child);
    child.reset();
    return Outcome::failed;
  }

  bool write_all(std::string_view bytes, Deadline deadline) {
    const int in = child->stdin_pipe.get();
    while (!bytes.empty()) {
      if (!wait_writable(in, deadline)) return false;
      const ssize_t n = ::write(in, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // More output behind what is pending; false at the end of output, on an error or the deadline.
  bool fill(Deadline deadline) {
    // Space is reclaimed only once everything is consumed; until then new bytes go behind the
    // unread ones and `pending_at` stays valid.
    if (pending_at == pending.size()) {
      pending.clear();
      pending_at = 0;
    }
    const int out = child->stdout_pipe.get();
    char buffer[65536];
    for (;;) {
      if (!wait_readable(out, deadline)) return false;
      const ssize_t n = ::read(out, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      pending.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
  }

  // The line end is consumed but not returned: "ab12 blob 5\nhello\n" gives "ab12 blob 5" and
  // leaves `pending_at` at 12, on the content.
  std::optional<std::string> header_line(Deadline deadline) {
    for (;;) {
      const std::size_t end = pending.find('\n', pending_at);
      if (end != std::string::npos) {
        std::string line = pending.substr(pending_at, end - pending_at);
        pending_at = end + 1;
        return line;
      }
      if (!fill(deadline)) return std::nullopt;
    }
  }

  // `count` bytes to the sink, then the line end that closes the object.
  bool content(std::uint64_t count, Deadline deadline,
               const std::function<void(std::string_view)>& sink) {
    while (count > 0) {
      if (pending_at == pending.size() && !fill(deadline)) return false;
      // Takes no more than the object still needs: with 5 bytes due and 9 pending it takes 5,
      // leaving the line end and 3 bytes of the next answer.
      const auto take =
          static_cast<std::size_t>(std::min<std::uint64_t>(count, pending.size() - pending_at));
      sink(std::string_view(pending.data() + pending_at, take));
      pending_at += take;
      count -= take;
    }
    if (pending_at == pending.size() && !fill(deadline)) return false;
    // The announced size leaves this byte out, so an empty object has it too. Any other value
    // means the stream is out of step.
    return pending[pending_at++] == '\n';
  }
};

GitObjectReader::GitObjectReader(const TrackerGit& git)
    : batch_(std::make_unique<Batch>(Batch{.timeout = git.timeout})) {
  // With -z names end at a NUL, so a path containing a line break stays one question.
  batch_->child = spawn_git(git, {"cat-file", "--batch", "-z"}, ChildStdio::pipe);
}

GitObjectReader::GitObjectReader(GitObjectReader&&) noexcept = default;

GitObjectReader::~GitObjectReader() {
  // A moved-from reader has no batch, hence the first test; ask and answer lack it and must not be
  // called on one.
  if (batch_ && batch_->child) kill_process_group(*batch_->child);
}

void GitObjectReader::ask(std::string_view name) {
  Batch& batch = *batch_;
  if (!batch.child) return;
  // Names end at a NUL; one within a name would be read as two questions.
  if (name.find('\0') != std::string_view::npos) name = {};
  // A refused name still goes out as a lone NUL, so that each question keeps its place in the
  // order of answers.
  if (!batch.write_all(std::string(name) + '\0', deadline_after(batch.timeout))) batch.fail();
}

GitObjectReader::Outcome GitObjectReader::answer(
    std::string_view type, const std::function<void(std::string_view)>& sink) {
  Batch& batch = *batch_;
  if (!batch.child) return Outcome::failed;
  const Deadline deadline = deadline_after(batch.timeout);
  const auto header = batch.header_line(deadline);
  if (!header) return batch.fail();
  // "<name> missing" (or "ambiguous"), else "<oid> <type> <size>".
  const std::size_t last_space = header->rfind(' ');
  if (last_space == std::string::npos) return batch.fail();
  const std::string_view last = std::string_view(*header).substr(last_space + 1);
  if (last == "missing" || last == "ambiguous") return Outcome::missing;
  const std::size_t type_at = header->find(' ');
  if (type_at == last_space) return batch.fail();
  const bool wanted =
      std::string_view(*header).substr(type_at + 1, last_space - type_at - 1) == type;
  // Eighteen digits stay below 10^18, so the sum below cannot overflow 64 bits.
  if (last.empty() || last.size() > 18) return batch.fail();
  std::uint64_t size = 0;
  for (const char digit : last) {
    if (digit < '0' || digit > '9') return batch.fail();
    size = size * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  // Content of an unwanted type is read and dropped; left in the stream, it would be parsed as the
  // next header.
  if (!batch.content(size, deadline, [&](std::string_view bytes) {
        if (wanted) sink(bytes);
      })) {
    return batch.fail();
  }
  return wanted ? Outcome::found : Outcome::missing;
}

}  // namespace vorlik::agent
