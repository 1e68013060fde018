#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.hpp"
#include "records/run_state.hpp"
#include "records/session_settings.hpp"

namespace vorlik::agent {

// What a provider reports about one tool call: without a result when the call starts, with one
// when it has finished.
struct ToolEvent {
  std::string call_id;
  std::string name;
  std::optional<std::string> result;
  std::optional<json> input;
};

// Progress reports of a run's steps, each keyed by the id of the step it concerns.
struct StepStarted {
  std::string step_id;
  std::optional<std::string> name;
  std::optional<std::string> model;
  std::int64_t iteration = 0;
  // Outer none: leave the step's effort as it is; inner none: the provider's default.
  std::optional<std::optional<records::EffortLevel>> effort;
  std::optional<records::ProviderKind> provider;
};

struct OutputDelta {
  std::string step_id;
  std::string text;
};

struct OutputReset {
  std::string step_id;
};

struct ThoughtDelta {
  std::string step_id;
  std::string text;
};

struct ThoughtReset {
  std::string step_id;
};

struct LogLine {
  std::string step_id;
  std::string line;
};

struct ToolEventUpdate {
  std::string step_id;
  ToolEvent event;
};

// The step's whole output, replacing what streamed.
struct OutputSet {
  std::string step_id;
  std::string text;
};

struct StepFinished {
  std::string step_id;
  std::optional<records::StepUsage> usage;
  std::optional<std::string> error;
  bool ok = false;
};

using RunUpdate = std::variant<StepStarted, OutputDelta, OutputReset, ThoughtDelta, ThoughtReset,
                               LogLine, ToolEventUpdate, OutputSet, StepFinished>;

const std::string& update_step_id(const RunUpdate& update);

}  // namespace vorlik::agent
