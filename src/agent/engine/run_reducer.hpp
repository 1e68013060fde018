#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "agent/changes/change_tracker.hpp"
#include "agent/engine/live_run.hpp"
#include "agent/engine/run_update.hpp"
#include "core/growing_json_string.hpp"
#include "core/wait.hpp"
#include "db/db.hpp"
#include "records/run_state.hpp"

namespace vorlik::agent {

inline constexpr std::size_t kLiveTextCap = 128000;
inline constexpr std::string_view kTruncationMarker = "\n\n[… live step output truncated …]";
inline constexpr std::size_t kTruncationMarkerChars = 34;
inline constexpr std::size_t kStepLogLines = 200;
inline constexpr std::size_t kToolPreviewChars = 100;

struct PumpTimings {
  // Snapshots of a steady stream are this far apart; the first change after a quiet spell goes
  // out at once.
  Clock::duration debounce = std::chrono::milliseconds(150);
  // Unforced saves are at least this far apart.
  Clock::duration save_interval = std::chrono::seconds(2);
};

// What the pump keeps beside a step's output and thought: their characters, so the cap never
// rescans long texts, and their JSON forms, so a snapshot only escapes what was added since the
// last one.
struct StepTexts {
  std::size_t output = 0;
  std::size_t thought = 0;
  GrowingJsonString output_json;
  GrowingJsonString thought_json;
  // The number of the reducer's change that last touched the step.
  std::uint64_t changed_at = 0;
};

// A state handed to the run's channels, with the change numbers its steps were copied at, so
// that writing a later state over it copies only the steps changed since.
struct PublishedState {
  std::shared_ptr<records::AgentRunState> state;
  std::vector<std::uint64_t> steps_changed_at;
};

// Everything the event pump owns while a run works; nothing else touches it meanwhile.
struct ReducerState {
  records::AgentRunState state;
  std::vector<StepTexts> step_texts;
  std::optional<Clock::time_point> last_saved;
  // The state as last written, and the text written before it. Channels keep the text they
  // were given until they have written it, and the save keeps the one it stored; the next state
  // is written into whichever of the two nothing holds any more, as a fresh allocation of
  // megabytes costs a page fault per page every time it is filled.
  std::shared_ptr<std::string> written;
  std::shared_ptr<std::string> written_before;
  // The snapshot published last, and the one before it. Once a newer snapshot has replaced the
  // older one in the run's channels, nothing holds it any more, and the next snapshot is copied
  // into its memory.
  PublishedState published;
  PublishedState retired;
  // Counts the changes applied to steps.
  std::uint64_t step_changes = 0;
  // The state text the last successful save stored; a due save of the same text is left out,
  // as it would write nothing new.
  std::shared_ptr<const std::string> saved;
  std::unordered_map<std::string, std::size_t> step_index;
  std::shared_ptr<LiveRun> live_run;
  std::shared_ptr<db::Db> db;
  // None for a run whose changes are not tracked.
  std::shared_ptr<ChangeTracker> tracker;
  // (step position, tool call id) -> the position of the log line that announced the call.
  std::map<std::pair<std::size_t, std::string>, std::size_t> open_tool_calls;
  PumpTimings timings;
  // The monotonic clock of the save throttle.
  std::function<Clock::time_point()> clock = [] { return Clock::now(); };
};

ReducerState init_reducer_state(records::AgentRunState state, std::shared_ptr<LiveRun> live_run,
                                std::shared_ptr<db::Db> db, std::shared_ptr<ChangeTracker> tracker,
                                PumpTimings timings = {});

// Saves when forced or when the save interval has passed (unless the row holds the same state
// already), and always publishes a snapshot. A failed save is only reported on standard error.
void flush_run_state(ReducerState& reducer, bool force);

// The state in its stored form, byte for byte as `records::write_run_state` writes it, held in
// `reducer.written` until the next call.
const std::string& write_live_run_state(ReducerState& reducer);

// True when the change must be published and saved at once (a step starts, gets its whole
// output or ends); false when the debounce applies.
bool apply_run_update(ReducerState& reducer, RunUpdate update);

}  // namespace vorlik::agent
