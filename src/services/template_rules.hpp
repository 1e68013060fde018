#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/repos/agents.hpp"
#include "db/repos/flows_definition.hpp"

// What the window may store as a flow or an agent template: shape and range rules only, tested
// in a fixed order, the first failure answering 400 with one message.
namespace vorlik::services {

// One step as the window sends it; provider and effort are still the texts it sent.
struct StepInput {
  std::string id;
  std::string name = "Step";
  std::string provider;
  std::string model;
  std::optional<std::string> effort;
  bool fast = false;
  std::string role;
  std::string system_prompt;
  std::int64_t max_iterations = 12;
  std::optional<double> temperature;
  std::string mode = "single";
  std::int64_t max_completion_passes = 10;
  std::optional<db::LoopInput> loop;
  std::vector<StepInput> branches;
};

struct FlowInput {
  std::string name;
  std::string description;
  std::vector<StepInput> steps;
};

struct AgentInput {
  std::string name;
  std::string provider;
  std::string model;
  std::optional<std::string> effort;
  std::string role;
  std::string system_prompt;
  std::int64_t max_iterations = 12;
  std::optional<double> temperature;
};

Result<db::NewFlow> validate_flow_input(const FlowInput& input);

// `branch`: the step is a branch of a fan-out step, which runs singly and never loops.
Result<db::FlowStep> validate_flow_step(const StepInput& input, bool branch);

// Templates run only on the providers that drive a whole repository: ollama, codex and claude.
Result<db::NewAgent> validate_agent_input(const AgentInput& input);

}  // namespace vorlik::services
