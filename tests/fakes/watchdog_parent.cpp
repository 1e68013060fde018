// Stands in for the application in the watchdog test: starts a child that ignores SIGTERM in a
// group of its own, watches it, prints the child's pid and waits to be killed.
#include <unistd.h>

#include <cstdio>

#include "core/process.hpp"
#include "core/process_group.hpp"

int main() {
  vorlik::ignore_sigpipe();
  vorlik::SpawnRequest request{
      .program = "/bin/sh",
      .arguments = {"-c", "trap '' TERM; echo ready; exec sleep 60"},
      .stdout_mode = vorlik::ChildStdio::pipe,
      .stderr_mode = vorlik::ChildStdio::null,
      .new_process_group = true,
  };
  auto child = vorlik::spawn_process(request);
  if (!child) return 1;
  // Only once the trap is set may the test kill us, or the TERM would end the child too soon.
  char ready[6];
  if (::read(child->stdout_pipe.get(), ready, sizeof ready) <= 0) return 1;
  vorlik::spawn_process_watchdog(static_cast<std::uint32_t>(*child->id()));
  std::printf("%d\n", static_cast<int>(*child->id()));
  std::fflush(stdout);
  ::sleep(120);
  return 0;
}
