#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/expected.hpp"
#include "core/unique_fd.hpp"

namespace vorlik {

// A child's whole environment: variable name to value.
using Environment = std::map<std::string, std::string>;

enum class ChildStdio { null, pipe };

struct SpawnRequest {
  // A name without a slash is looked up on the PATH of `environment` (of the application when
  // `environment` is absent); without a PATH there is nothing to search and the name is not found.
  std::string program;
  std::vector<std::string> arguments;
  // When present the child gets exactly these variables and nothing of the application's own.
  std::optional<Environment> environment;
  std::optional<std::filesystem::path> working_folder;
  ChildStdio stdin_mode = ChildStdio::null;
  ChildStdio stdout_mode = ChildStdio::pipe;
  ChildStdio stderr_mode = ChildStdio::pipe;
  // The child leads a new process group whose id is its pid.
  bool new_process_group = false;
};

// A spawned child. Not thread-safe: one owner at a time. Destroying a handle whose child was not
// reaped kills the child with SIGKILL and reaps it, so no child outlives its handle as a zombie.
class ChildProcess {
 public:
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The pid while the child has not been reaped; afterwards the pid may belong to someone else.
  std::optional<pid_t> id() const;
  // The raw wait status, known once the child has been reaped.
  std::optional<int> exit_status() const { return status_; }

  // Reaps the child when it has exited; nothing when it still runs.
  Expected<std::optional<int>, std::error_code> try_wait();
  // Blocks until the child exits and reaps it.
  Expected<int, std::error_code> wait();
  // Becomes readable when the child exits (a pidfd); for poll loops. -1 once reaped.
  int exit_fd() const { return pidfd_.get(); }

  // Parent ends of the pipes asked for; empty otherwise. Close-on-exec.
  UniqueFd stdin_pipe;
  UniqueFd stdout_pipe;
  UniqueFd stderr_pipe;

 private:
  friend Expected<ChildProcess, std::error_code> spawn_process(const SpawnRequest&);
  ChildProcess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  void reaped(int status);
  void kill_and_reap() noexcept;

  pid_t pid_ = 0;
  std::optional<int> status_;
  UniqueFd pidfd_;
};

// Starts a child: only its fds 0, 1 and 2 survive into it, its signal mask is empty and every
// signal has its default disposition (so an ignored SIGPIPE of the application is not inherited).
Expected<ChildProcess, std::error_code> spawn_process(const SpawnRequest& request);

// A write to a pipe whose reader is gone must fail with EPIPE rather than end the application.
// The application calls this once at start.
void ignore_sigpipe();

}  // namespace vorlik
