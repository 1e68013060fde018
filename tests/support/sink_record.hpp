/*
 * Records what a step reports through its sinks, so a test can compare the order of calls as plain
 * text. The callbacks append under one mutex, and tests read copies through `snapshot` and `logs`.
 * The callbacks keep a pointer to the record, so it must outlive them.
 */
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "agent/engine/run_event_queue.hpp"
#include "core/wait.hpp"

namespace vorlik::testing {

// Every call of a step's sinks as one line, in order; `first_output` is set by the first output
// text, for tests that act while a step streams.
struct SinkRecord {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<agent::ToolEvent> tool_events;
  Event first_output;

  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }

  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return lines;
  }

  agent::StepSinks sinks() {
    return {
        .output =
            [this](std::string_view text) {
              // The line is stored before the event is set, so a woken test already finds it.
              add("output " + std::string(text));
              first_output.set();
            },
        .output_reset = [this] { add("output reset"); },
        .thought = [this](std::string_view text) { add("thought " + std::string(text)); },
        .thought_reset = [this] { add("thought reset"); },
        .log = [this](std::string_view text) { add("log " + std::string(text)); },
        .tool =
            [this](agent::ToolEvent event) {
              // `add` takes and releases the non-recursive mutex itself, so locking before this
              // call would deadlock.
              add((event.result ? "tool end " : "tool start ") + event.call_id + " " + event.name);
              std::lock_guard lock(mutex);
              tool_events.push_back(std::move(event));
            },
    };
  }

  std::vector<std::string> logs() {
    std::vector<std::string> found;
    // Drops the four characters of the prefix: "log ready" yields "ready".
    for (const auto& line : snapshot())
      if (line.starts_with("log ")) found.push_back(line.substr(4));
    return found;
  }
};

}  // namespace vorlik::testing
