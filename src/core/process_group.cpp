#include "core/process_group.hpp"

#include <signal.h>
#include <unistd.h>

#include <string>

#include "core/threads.hpp"

namespace vorlik {

static_assert(process_watchdog_script.size() == 240);

void spawn_process_watchdog(std::uint32_t child_pid) {
  SpawnRequest request{
      .program = "/bin/sh",
      .arguments = {"-c", std::string(process_watchdog_script), "vorlik-process-watchdog",
                    std::to_string(::getpid()), std::to_string(child_pid)},
      .stdin_mode = ChildStdio::null,
      .stdout_mode = ChildStdio::null,
      .stderr_mode = ChildStdio::null,
      .new_process_group = true,
  };
  auto watchdog = spawn_process(request);
  if (!watchdog) return;
  auto reaper = start_thread("watchdog-reaper", [watchdog = std::move(*watchdog)]() mutable {
    (void)watchdog.wait();  // reaped; its status means nothing
  });
  // Without a thread to reap it the handle's destructor ends the watchdog at once.
  if (reaper) reaper->detach();
}

void kill_process_group(ChildProcess& child) {
  auto pid = child.id();
  if (!pid) return;
  ::kill(-*pid, SIGKILL);
  if (::kill(*pid, SIGKILL) != 0) return;
  (void)child.wait();
}

}  // namespace vorlik
