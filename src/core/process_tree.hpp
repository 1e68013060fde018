#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/error.hpp"
#include "core/unique_fd.hpp"
#include "core/wait.hpp"

namespace vorlik {

// The processes a child started, followed while it runs so they can be ended with it even when
// they left its process group: an agent's shell tool starts a session of its own, and what it
// runs is re-parented to init once the agent is gone. Each process is held by a pidfd from the
// moment it is seen, so a signal can never reach a process that merely reused its pid.
class ProcessTree {
 public:
  // Follows the descendants of `root`, a child of this process that leads its own process group,
  // looking again every `interval`. The caller reaps the root, never while `end` runs.
  static Result<std::unique_ptr<ProcessTree>> follow(
      pid_t root, Clock::duration interval = std::chrono::milliseconds(100));
  ProcessTree(const ProcessTree&) = delete;
  ProcessTree& operator=(const ProcessTree&) = delete;
  // Stops following; ends nothing.
  ~ProcessTree();

  // Requested once the root has exited.
  std::stop_token root_exited() const { return root_exited_.get_token(); }

  // SIGTERM to the root and everything seen and to their process groups, up to `grace` for them
  // to end (a CLI then ends its own children), then SIGKILL to whatever is left, what started
  // meanwhile included. The root is left for its owner to reap.
  void end(Clock::duration grace);

 private:
  ProcessTree(pid_t root, UniqueFd root_fd, Clock::duration interval);
  void watch(std::stop_token stop);
  void look();
  void signal_all(int signal);
  void await_ends(Deadline deadline);

  const pid_t root_;
  const UniqueFd root_fd_;
  const Clock::duration interval_;
  std::stop_source root_exited_;
  std::mutex mutex_;
  // Every descendant seen, by pid, held by its pidfd.
  std::map<pid_t, UniqueFd> seen_;
  std::stop_source stop_;
  UniqueFd wake_;
  std::jthread thread_;
};

}  // namespace vorlik
