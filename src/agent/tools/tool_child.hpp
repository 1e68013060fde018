#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <system_error>

#include "core/expected.hpp"
#include "core/process.hpp"

// The children of the grep and bash tools: each leads its own process group watched by the
// watchdog, both pipes drain under a byte cap while it runs, and a time limit or the run's abort
// asks the group to end and kills it after a grace period.
namespace vorlik::agent::tools {

inline constexpr std::size_t kept_bytes_per_stream = 64'000;

// The first bytes of a stream and how many it carried in all (saturating).
struct CappedCapture {
  std::string kept;
  std::uint64_t total = 0;
};

// The kept bytes as text (invalid UTF-8 replaced), behind a line that counts what was dropped.
std::string pipe_output_text(const CappedCapture& capture);

enum class ChildEnding { exited, timed_out, aborted };

struct SupervisedRun {
  ChildEnding ending = ChildEnding::exited;
  int wait_status = 0;
  CappedCapture out;
  CappedCapture err;
};

// The child started in a group of its own, with the watchdog beside it.
Expected<ChildProcess, std::error_code> spawn_supervised(SpawnRequest request);

// Waits for the child, its time limit or the abort, whichever comes first; on the last two the
// group gets SIGTERM, then SIGKILL after `grace`. Output is collected until both pipes close,
// but no longer than the time limit and the abort allow: whatever of the group still holds a
// pipe then is killed, so a command's `sleep 100 &` cannot hold the call. The error is the wait's.
Expected<SupervisedRun, std::error_code> supervise_child(ChildProcess& child,
                                                         std::chrono::milliseconds time_limit,
                                                         std::chrono::milliseconds grace,
                                                         std::stop_token abort);

}  // namespace vorlik::agent::tools
