#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "agent/engine/step.hpp"
#include "core/expected.hpp"
#include "core/line_io.hpp"
#include "core/process.hpp"
#include "core/process_tree.hpp"
#include "core/wait.hpp"

// The supervision the command-line agents share: their prompt written on standard input under a
// deadline, their records read line by line, their exit awaited under a bound, and their whole
// process group ended on every way out.
namespace vorlik::agent {

using namespace std::chrono_literals;

inline constexpr std::size_t kCliStderrTailBytes = 65'536;

// The product's bounds; tests shorten them.
struct CliTimers {
  // Without any record for this long the CLI counts as hung.
  Clock::duration idle = 15min;
  // How long a CLI may run on after closing its standard output.
  Clock::duration exit_grace = 30s;
  Clock::duration prompt_write = 60s;
  // How long a stopped CLI and what it started have to end on SIGTERM before SIGKILL.
  Clock::duration kill_grace = 2s;
};

enum class WriteEnd { written, timed_out, stopped, failed };

struct WriteResult {
  WriteEnd end = WriteEnd::written;
  // Bytes accepted before the end; a line cut short by a stop or deadline is half-written.
  std::size_t written = 0;
  std::error_code error;  // for `failed`
};

// Writes all of `bytes` to the pipe `fd` unless `deadline` passes or `stop` is requested first.
// A write that accepts no bytes is a failure.
WriteResult write_all_before(int fd, std::string_view bytes, Deadline deadline,
                             std::stop_token stop);

// The exit code once the child exited normally; -1 for a signal or a failed wait.
int exit_code_of(int wait_status);

struct CliRecord {
  std::string bytes;
};
// The stdout reader's error (a read error, a record over the limit).
struct CliReadFailed {
  std::string message;
};
struct CliOutputEnded {};
// The prompt writer's failure, worded with the CLI's label.
struct CliWriterFailed {
  std::string message;
};
struct CliCancelled {};
struct CliIdle {};

using CliEvent =
    std::variant<CliRecord, CliReadFailed, CliOutputEnded, CliWriterFailed, CliCancelled, CliIdle>;

struct CliExited {
  int code = -1;
};
using CliExit = std::variant<CliExited, CliCancelled>;

// One CLI child: spawned in a group of its own under the watchdog, its prompt written by a task
// of its own, its records and stderr tail read by tasks of their own, the processes it starts
// followed while it runs. Ending it (or dropping it) ends all of them: the CLI's shell tool starts
// sessions of its own, which its process group does not reach.
class CliChild {
 public:
  // `label` begins the prompt writer's failure texts ("claude:", "codex exec").
  static Expected<std::unique_ptr<CliChild>, std::error_code> start(SpawnRequest request,
                                                                    std::string prompt,
                                                                    std::string label,
                                                                    std::stop_token cancel,
                                                                    CliTimers timers);
  CliChild(const CliChild&) = delete;
  CliChild& operator=(const CliChild&) = delete;
  ~CliChild();

  // Waits for the next thing to happen: a record, the reader's end, the prompt writer's failure,
  // the cancel signal or the idle limit. A cancel is seen before further records. When the CLI
  // exits, what it left running is ended, so a background child holding its standard output
  // cannot keep the step open; the output then counts as ended once read, or after the exit
  // grace.
  CliEvent next();
  // Once the output ended: the writer's failure when it has one (waiting for its end).
  std::optional<std::string> writer_failure();
  // Once the output ended: the child's exit, the exit grace or the cancel signal; the group is
  // killed on the last two (a grace that passes reads as exit code -1).
  CliExit wait_exit();
  // The newest bytes of standard error; read once, after the exit.
  std::string stderr_tail();
  // Ends the CLI and everything it started: SIGTERM, the kill grace, SIGKILL; then reaps it.
  void kill();
  bool cancelled() const { return cancel_.stop_requested(); }

 private:
  CliChild(ChildProcess child, std::string label, std::stop_token cancel, CliTimers timers);

  ChildProcess child_;
  std::string label_;
  std::stop_token cancel_;
  CliTimers timers_;
  Receiver<LineItem> lines_;
  std::future<std::string> stderr_tail_;
  // None when the CLI's processes cannot be followed: its group is then all that is ended.
  std::unique_ptr<ProcessTree> tree_;
  bool exit_seen_ = false;
  // Once the CLI exited: when its output counts as ended even if something still holds it open.
  Deadline output_deadline_ = no_deadline;
  std::stop_source writer_done_;
  std::future<std::optional<std::string>> writer_;
  std::optional<std::string> writer_start_failure_;
  bool writer_reported_ = false;
};

// How one CLI words the ends `run_to_exit` gives.
struct CliTexts {
  std::string stdout_failed;  // before ": " and the reader's error
  std::string hung;
  std::string too_long;
};

// Feeds every record to `handle` (false: over the safety limit) until the output ends, then waits
// for the prompt writer and the exit: the exit code, or the step's end when it ended otherwise
// (the group killed first; cancelled steps keep `partial()`).
Expected<int, StepOutcome> run_to_exit(CliChild& child, const CliTexts& texts,
                                       const std::function<bool(std::string_view)>& handle,
                                       const std::function<std::string()>& partial);

}  // namespace vorlik::agent
