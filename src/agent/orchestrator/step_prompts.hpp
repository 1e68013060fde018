#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "agent/engine/step.hpp"
#include "agent/orchestrator/flow_engine.hpp"

// The prompts and the request of one step's provider call.
namespace vorlik::agent::orchestrator {

// Added under "# Plan output contract" to the system prompt of the step before a plan executor.
extern const std::string_view kPlanOutputContract;

// The role prompt for the step's provider with the step's own instructions.
std::string api_system_prompt(const FlowStep& step);

// `system_prompt` with the plan output contract section added.
std::string with_plan_contract(std::string_view system_prompt);

// The user prompt of a flow step: its job, the conversation, the task, the work of earlier
// steps, the extra context and the repository.
std::string step_role_prompt(std::string_view role, const FlowState& state,
                             const FlowRunContext& context);

std::string repository_context(const FlowRunContext& context, std::string_view role);

StepRequest build_step_request(const FlowStep& step, std::string prompt, std::string system_prompt,
                               const FlowRunContext& context);

// The step's iteration bound; a negative stored value counts as 0.
std::uint64_t iteration_bound(const FlowStep& step);

bool is_cli_agent(records::ProviderKind provider);

}  // namespace vorlik::agent::orchestrator
