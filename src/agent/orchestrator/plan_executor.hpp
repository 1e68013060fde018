#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agent/orchestrator/flow_engine.hpp"
#include "agent/orchestrator/plan.hpp"

// A plan-executor step: the previous step's plan run step by step, then completion checks that
// find what is still missing and repair plans that add it.
namespace vorlik::agent::orchestrator {

Result<void> run_plan_executor(const FlowStep* previous, const FlowStep& step,
                               const FlowRunContext& context, FlowState& state);

// Runs the plan's steps in order, appending each one's completion entry to `completed`.
Result<void> run_plan_steps(const FlowStep& step, const FlowRunContext& context, const Plan& plan,
                            std::int64_t plan_number, std::vector<std::string>& completed,
                            const std::string& system_prompt);

// "1. <entry>" lines; empty for no entries.
std::string numbered_list(const std::vector<std::string>& entries);

// "# Completion check\n<text>\n\n# Completed work\n<numbered list>".
std::string completion_report(std::string_view text, const std::vector<std::string>& completed);

}  // namespace vorlik::agent::orchestrator
