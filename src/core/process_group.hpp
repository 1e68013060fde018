#pragma once

#include <cstdint>
#include <string_view>

#include "core/process.hpp"

namespace vorlik {

// Run by /bin/sh beside a child that leads its own process group: once the application is gone
// it ends the group (TERM, five seconds' grace, KILL); it ends by itself when the group is empty.
inline constexpr std::string_view process_watchdog_script =
    "\n"
    "parent=\"$1\"\n"
    "group=\"$2\"\n"
    "while kill -0 \"-$group\" 2>/dev/null; do\n"
    "  if ! kill -0 \"$parent\" 2>/dev/null; then\n"
    "    kill -TERM \"-$group\" 2>/dev/null || true\n"
    "    sleep 5\n"
    "    kill -KILL \"-$group\" 2>/dev/null || true\n"
    "    exit 0\n"
    "  fi\n"
    "  sleep 1\n"
    "done\n";

// Starts the watchdog for the group led by `child_pid` and reaps it on a background thread.
// A watchdog that cannot start is silently left out: the child runs on without one.
void spawn_process_watchdog(std::uint32_t child_pid);

// Ends the child's whole group, then the child, and reaps it, so grandchildren die with the
// child instead of being re-parented. Does nothing on a child already reaped. Errors are dropped.
void kill_process_group(ChildProcess& child);

}  // namespace vorlik
