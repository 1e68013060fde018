/*
 * Runs one command-line agent as a supervised child process and turns its output, prompt writing,
 * exit and cancellation into one sequence of events. `CliChild::start` spawns the child and hands
 * its pipes to separate tasks, which report back through a channel, futures and stop tokens.
 * `next()` merges those signals, and `run_to_exit` loops over it until the output ends, then asks
 * for the writer's failure and the exit, in that order. Ends other than a normal exit go through
 * `kill()`, as does the destructor.
 */
#include "agent/providers/cli/cli_io.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/process_group.hpp"
#include "core/stop_fd.hpp"
#include "core/threads.hpp"

namespace vorlik::agent {
namespace {

// Requested by the first of several stop tokens to be requested.
class AnyStop {
 public:
  explicit AnyStop(std::initializer_list<std::stop_token> tokens) {
    // A token that is already requested runs its callback while the link is being built, so
    // `token()` is then stopped from the start. Empty tokens are skipped, which lets callers pass
    // one for a source they no longer watch.
    for (const std::stop_token& token : tokens) {
      if (token.stop_possible()) links_.push_back(std::make_unique<Link>(token, Forward{source_}));
    }
  }
  std::stop_token token() const { return source_.get_token(); }

 private:
  // Holds its own `stop_source` copy, which shares the stop state with `source_`, so a request
  // made here reaches the token handed out.
  struct Forward {
    std::stop_source target;
    void operator()() noexcept { target.request_stop(); }
  };
  using Link = std::stop_callback<Forward>;
  std::stop_source source_;
  std::vector<std::unique_ptr<Link>> links_;
};

// Owns the pipe, so closing it here is what gives the CLI its end of input. The returned text is
// the failure; none means the prompt was written whole.
std::optional<std::string> write_prompt(UniqueFd stdin_pipe, const std::string& prompt,
                                        const std::string& label, Clock::duration limit) {
  const WriteResult result =
      write_all_before(stdin_pipe.get(), prompt, deadline_after(limit), std::stop_token{});
  stdin_pipe.reset();  // the CLI sees the end of its input whatever happened
  switch (result.end) {
    case WriteEnd::written:
    case WriteEnd::stopped:  // never asked for: the writer has no stop of its own
      return std::nullopt;
    case WriteEnd::timed_out:
      return fmt::format("{} prompt write timed out", label);
    case WriteEnd::failed:
      return fmt::format("{} prompt write failed: {}", label, result.error.message());
  }
  return std::nullopt;
}

}  // namespace

WriteResult write_all_before(int fd, std::string_view bytes, Deadline deadline,
                             std::stop_token stop) {
  WriteResult result;
  // A blocking write to a full pipe could sleep past the deadline and ignore a stop. Non-blocking,
  // it fails with EAGAIN and the waiting is left to `poll` below.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const StopFd stopped(stop);
  // Stop and deadline are checked before every write, so a deadline already past writes nothing,
  // while empty `bytes` count as written even then. A partial write just advances the offset: 100
  // bytes with 60 accepted leaves 40 for the next turn.
  while (result.written < bytes.size()) {
    if (stop.stop_requested()) {
      result.end = WriteEnd::stopped;
      return result;
    }
    if (Clock::now() >= deadline) {
      result.end = WriteEnd::timed_out;
      return result;
    }
    const ssize_t count = ::write(fd, bytes.data() + result.written, bytes.size() - result.written);
    if (count > 0) {
      result.written += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    // A count of zero is tested first because `write` sets `errno` only when it returns -1.
    if (count == 0 || errno != EAGAIN) {
      result.end = WriteEnd::failed;
      result.error = count == 0 ? std::make_error_code(std::errc::io_error)
                                : std::error_code(errno, std::generic_category());
      return result;
    }
    // The result of `poll` is not inspected for which descriptor woke it: the next turn checks the
    // stop, the deadline and the pipe again.
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stopped.get(), POLLIN, 0}};
    if (::poll(fds, 2, poll_timeout_ms(deadline)) < 0 && errno != EINTR) {
      result.end = WriteEnd::failed;
      result.error = std::error_code(errno, std::generic_category());
      return result;
    }
  }
  return result;
}

int exit_code_of(int wait_status) {
  // A child that called exit(3) gives 3; one ended by SIGKILL has no exit status and gives -1.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

Expected<std::unique_ptr<CliChild>, std::error_code> CliChild::start(SpawnRequest request,
                                                                     std::string prompt,
                                                                     std::string label,
                                                                     std::stop_token cancel,
                                                                     CliTimers timers) {
  request.stdin_mode = ChildStdio::pipe;
  request.stdout_mode = ChildStdio::pipe;
  request.stderr_mode = ChildStdio::pipe;
  request.new_process_group = true;
  auto child = spawn_process(request);
  if (!child) return std::unexpected(child.error());
  std::unique_ptr<ProcessTree> tree;
  if (const auto pid = child->id()) {
    spawn_process_watchdog(static_cast<std::uint32_t>(*pid));
    if (auto followed = ProcessTree::follow(*pid)) tree = std::move(*followed);
  }
  // Taken out before the child moves into `CliChild`, since the writer task must be the pipe's
  // owner.
  UniqueFd stdin_pipe = std::move(child->stdin_pipe);
  std::unique_ptr<CliChild> cli(new CliChild(std::move(*child), label, std::move(cancel), timers));
  cli->tree_ = std::move(tree);
  // `done` shares its state with `writer_done_`, so requesting it wakes `next()`. That happens
  // just before the task returns, and `writer_.get()` covers the short gap by waiting for the
  // result.
  auto writer =
      start_task("cli-prompt", [pipe = std::move(stdin_pipe), prompt = std::move(prompt), label,
                                limit = timers.prompt_write, done = cli->writer_done_]() mutable {
        auto failure = write_prompt(std::move(pipe), prompt, label, limit);
        done.request_stop();
        return failure;
      });
  if (writer) {
    cli->writer_ = std::move(*writer);
  } else {
    // Marked done as well, so `next()` reports a writer that never started the same way as one
    // that failed.
    cli->writer_start_failure_ =
        fmt::format("{} prompt writer failed: {}", label, writer.error().message);
    cli->writer_done_.request_stop();
  }
  return cli;
}

// The readers take their pipes out of `child_`, not the parameter, which has been moved from by
// then. This relies on `child_` being declared before `lines_` and `stderr_tail_`.
CliChild::CliChild(ChildProcess child, std::string label, std::stop_token cancel, CliTimers timers)
    : child_(std::move(child)),
      label_(std::move(label)),
      cancel_(std::move(cancel)),
      timers_(timers),
      lines_(spawn_jsonl_reader(std::move(child_.stdout_pipe))),
      stderr_tail_(spawn_stderr_tail(std::move(child_.stderr_pipe), kCliStderrTailBytes)) {}

CliChild::~CliChild() {
  kill();
}

CliEvent CliChild::next() {
  while (true) {
    if (cancel_.stop_requested()) return CliCancelled{};
    // A stop token stays requested for good, so a source already dealt with is replaced by an
    // empty one. Otherwise each later receive would be woken at once and the loop would spin.
    const AnyStop wake{cancel_, writer_reported_ ? std::stop_token() : writer_done_.get_token(),
                       exit_seen_ || !tree_ ? std::stop_token() : tree_->root_exited()};
    // The idle limit starts afresh on each wait, while the output deadline is fixed once the exit
    // is seen. With the default timers, the 30 s exit grace then wins over the 15 min idle limit.
    auto item =
        lines_.receive(wake.token(), std::min(deadline_after(timers_.idle), output_deadline_));
    if (item) {
      if (*item) return CliRecord{std::move(**item)};
      return CliReadFailed{std::move(*item).error().message};
    }
    switch (item.error()) {
      case ChannelError::closed:
        return CliOutputEnded{};
      // The wait used the earlier of two deadlines, so the clock tells which one passed: the
      // output deadline is a normal end, the idle limit a hang.
      case ChannelError::timed_out:
      case ChannelError::full:
        if (Clock::now() >= output_deadline_) return CliOutputEnded{};
        return CliIdle{};
      case ChannelError::stopped:
        break;
    }
    if (cancel_.stop_requested()) return CliCancelled{};
    // Reading goes on after this, so records the CLI printed just before exiting are still
    // delivered.
    if (!exit_seen_ && tree_ && tree_->root_exited().stop_requested()) {
      exit_seen_ = true;
      tree_->end(timers_.kill_grace);
      output_deadline_ = deadline_after(timers_.exit_grace);
      continue;
    }
    if (!writer_reported_ && writer_done_.stop_requested()) {
      // A failure ends the run, a success only disarms this branch.
      writer_reported_ = true;
      if (auto failure = writer_failure()) return CliWriterFailed{std::move(*failure)};
    }
  }
}

// A future gives its result once, so a second call finds it invalid and returns none. A start
// failure is kept as text and returned each time. An exception thrown in the task becomes a
// failure text too.
std::optional<std::string> CliChild::writer_failure() {
  writer_reported_ = true;
  if (writer_start_failure_) return writer_start_failure_;
  if (!writer_.valid()) return std::nullopt;  // taken already
  try {
    return writer_.get();
  } catch (const std::exception& error) {
    return fmt::format("{} prompt writer failed: {}", label_, error.what());
  }
}

CliExit CliChild::wait_exit() {
  const StopFd cancelled(cancel_);
  const Deadline deadline = deadline_after(timers_.exit_grace);
  // The exit is tried before the cancel and the deadline, so a child that has already ended
  // reports its real code even when either has come due.
  while (true) {
    auto reaped = child_.try_wait();
    if (!reaped) return CliExited{-1};
    if (*reaped) return CliExited{exit_code_of(**reaped)};
    if (cancel_.stop_requested()) {
      kill();
      return CliCancelled{};
    }
    if (Clock::now() >= deadline) {
      kill();
      return CliExited{-1};
    }
    pollfd fds[2] = {{child_.exit_fd(), POLLIN, 0}, {cancelled.get(), POLLIN, 0}};
    if (::poll(fds, 2, poll_timeout_ms(deadline)) < 0 && errno != EINTR) {
      kill();
      return CliExited{-1};
    }
  }
}

std::string CliChild::stderr_tail() {
  // The tail ends when the last holder of the pipe is gone; one that escaped the group must not
  // hold the step.
  if (!stderr_tail_.valid() ||
      stderr_tail_.wait_for(timers_.exit_grace) != std::future_status::ready)
    return {};
  return stderr_tail_.get();
}

void CliChild::kill() {
  // The tree reaches processes that left the group; the group kill also covers the case without a
  // tree.
  if (tree_) tree_->end(timers_.kill_grace);
  kill_process_group(child_);
}

Expected<int, StepOutcome> run_to_exit(CliChild& child, const CliTexts& texts,
                                       const std::function<bool(std::string_view)>& handle,
                                       const std::function<std::string()>& partial) {
  auto ended = [&child](StepOutcome outcome) {
    child.kill();
    return std::unexpected(std::move(outcome));
  };
  while (true) {
    CliEvent event = child.next();
    if (auto* record = std::get_if<CliRecord>(&event)) {
      if (!handle(record->bytes)) return ended(StepFailed{texts.too_long});
      continue;
    }
    if (std::holds_alternative<CliOutputEnded>(event)) break;
    if (auto* failed = std::get_if<CliReadFailed>(&event)) {
      return ended(StepFailed{fmt::format("{}: {}", texts.stdout_failed, failed->message)});
    }
    if (auto* failed = std::get_if<CliWriterFailed>(&event)) {
      return ended(StepFailed{std::move(failed->message)});
    }
    if (std::holds_alternative<CliCancelled>(event)) return ended(StepCancelled{partial()});
    return ended(StepFailed{texts.hung});
  }
  // The output can end before the writer does, so its failure may not have come through `next()`
  // yet. It is asked for before the exit code, and so takes precedence over it.
  if (auto failure = child.writer_failure()) return ended(StepFailed{std::move(*failure)});
  const CliExit exit = child.wait_exit();
  // A cancel that lands while the child exits still ends the step as cancelled.
  if (std::holds_alternative<CliCancelled>(exit) || child.cancelled()) {
    return std::unexpected(StepCancelled{partial()});
  }
  return std::get<CliExited>(exit).code;
}

}  // namespace vorlik::agent
