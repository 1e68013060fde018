#pragma once

#include <string>
#include <variant>
#include <vector>

#include "agent/engine/spawn_context.hpp"
#include "agent/orchestrator/flow_engine.hpp"

// Child runs of a root run: the slot claim that bounds them, the runner that keeps four in
// flight, and the fan-out step that runs a step's branches as children.
namespace vorlik::agent::orchestrator {

// At most this many children of one call are running or waiting to be collected.
inline constexpr std::size_t kChildWindow = 4;

// A child that could not be prepared: it becomes an error result without a run.
struct FailedChild {
  std::string label;
  std::string message;
};

using ChildEntry = std::variant<ChildRequest, FailedChild>;

// A child run of `step`'s provider, model, role and limits, with the step's system prompt.
ChildRequest child_request(const FlowStep& step, std::string prompt);

// Takes one of the root run's child slots; false once the root has started its 100 children.
bool claim_child_slot(const SpawnContext& spawn);

// "<label> needs setup in Settings → Providers."
std::string needs_setup_message(records::ProviderKind provider);
// The refusal of a child beyond the root run's limit.
std::string children_limit_message(std::string_view label);

// Runs the entries as children, starting them in order and collecting their results in order.
std::vector<ChildRunResult> run_children(const std::vector<ChildEntry>& entries,
                                         const ChildRunSettings& shared, const SpawnContext& spawn);

// The fan-out step of the flow engine.
Result<void> run_fan_out_step(const FlowStep& step, FlowState& state,
                              const FlowRunContext& context);

}  // namespace vorlik::agent::orchestrator
