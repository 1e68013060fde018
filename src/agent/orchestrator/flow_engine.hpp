#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent/engine/run_event_queue.hpp"
#include "agent/engine/spawn_context.hpp"
#include "agent/engine/step.hpp"
#include "core/error.hpp"
#include "core/process.hpp"
#include "db/db.hpp"
#include "db/repos/flows_definition.hpp"
#include "records/session_settings.hpp"
#include "settings/settings.hpp"

// Runs one flow for one agent run: its steps one after another, review loops back to earlier
// steps, plan-executor and fan-out steps. Never touches the database; every model call goes
// through the step runner the caller supplies, every report into the run's event queue.
namespace vorlik::agent::orchestrator {

// The stored step is the run-time step: a plain value, so a copy is a deep copy of the whole
// tree of branches, and `clone_flow_step(s)` is just that copy.
using FlowStep = db::FlowStep;
using LoopSpec = db::LoopInput;

inline constexpr std::uint64_t kFlowExecutionLimit = 50;

// One provider call for one step, to its end: the provider dispatch of the run engine.
using StepRunner = std::function<StepOutcome(StepRequest request, const StepSinks& sinks,
                                             records::ProviderKind provider)>;

// What the whole run shares and every step reads; borrowed for the length of `run_flow`.
struct FlowRunContext {
  std::filesystem::path repo_path;
  std::string repo_name;
  // The run's artifacts folder (the design workspace).
  std::filesystem::path artifacts_folder;
  // Added to every step prompt when not blank.
  std::string extra_context;
  settings::SettingsSnapshot settings = settings::empty_settings_snapshot();
  std::optional<std::filesystem::path> uploads_folder;
  bool artifact_tool = false;
  // A producer on the run's queue; the caller releases it after `run_flow` so the pump can end.
  RunEventSender events;
  std::stop_token cancel;
  std::shared_ptr<db::Db> db;
  std::shared_ptr<const Environment> login_env;
  // Absent: the run cannot start children (fan-out fails, no spawn tool).
  std::shared_ptr<const SpawnContext> spawn;
  StepRunner run_step;
};

// The engine's working state for one call, shared with the plan executor and the fan-out.
struct FlowState {
  std::string task;
  std::string conversation;
  // Every completed single or fan-out step appends "\n\n### <name>\n<output>".
  std::string transcript;
  std::string last_output;
  std::unordered_map<std::string, std::string> outputs;
  // The iteration number of each step's latest completed execution.
  std::unordered_map<std::string, std::uint64_t> run_counts;
};

// The flow's result text (the last output, else the task), or the error that ended it: a stop is
// 499, a provider's failure keeps the provider's status (else 502).
Result<std::string> run_flow(const std::vector<FlowStep>& steps, std::string task,
                             std::string conversation, const FlowRunContext& context);

inline FlowStep clone_flow_step(const FlowStep& step) {
  return step;
}
inline std::vector<FlowStep> clone_flow_steps(const std::vector<FlowStep>& steps) {
  return steps;
}

}  // namespace vorlik::agent::orchestrator
