/*
 * Turns flow and agent templates, as the window sends them, into the records the database layer
 * takes, or refuses them at the first broken rule. validate_flow_input hands its steps one by one
 * to validate_flow_step, which calls itself for the branches of a fan-out step;
 * validate_agent_input stands apart but uses the same small checks. Provider and effort texts
 * become enum values on the way. Nothing is written or kept between calls, so a refusal leaves
 * nothing to undo.
 */
#include "services/template_rules.hpp"

#include <string_view>

namespace vorlik::services {

namespace {

using records::ProviderKind;

// The order users read providers in, not the enum's.
constexpr std::string_view kStepProviders =
    "claude, codex, chatgpt, anthropic, openai, azure, grok, ollama, openrouter, huggingface, "
    "cerebras";
// Used for the message only: validate_agent_input spells out the same three kinds, so the two must
// change together.
constexpr std::string_view kAgentProviders = "ollama, codex, claude";
constexpr std::string_view kEfforts = "low, medium, high, xhigh, max, ultra";

// Puts the field before the rule: "name" and "must not be empty" give "Invalid request: name must
// not be empty".
std::unexpected<AppError> refuse(std::string_view field, std::string_view rule) {
  std::string message = "Invalid request: ";
  message.append(field).append(" ").append(rule);
  return fail(400, std::move(message));
}

// Both ends count as inside: for 1 to 100, the values 1 and 100 pass, 0 and 101 do not.
bool within(std::int64_t value, std::int64_t low, std::int64_t high) {
  return low <= value && value <= high;
}

// NaN is outside every range.
bool temperature_allowed(const std::optional<double>& temperature) {
  return !temperature || (*temperature >= 0.0 && *temperature <= 2.0);
}

// No effort is a valid answer and stays none; a text that does not parse is refused under the
// field name the caller passes in.
Result<std::optional<records::EffortLevel>> read_effort(const std::optional<std::string>& effort,
                                                        std::string_view field) {
  if (!effort) return std::nullopt;
  const auto level = records::parse_effort_level(*effort);
  if (!level) return refuse(field, "must be one of " + std::string(kEfforts));
  return level;
}

// A branch has to be single, which keeps fan-out one level deep. An unknown mode falls through to
// the steps.mode message, for a branch as well.
Result<void> check_mode(std::string_view mode, bool branch) {
  if (mode == "single") return {};
  if (mode == "fan-out" || mode == "plan-executor") {
    if (branch) return refuse("fan-out branches.mode", "must be single");
    return {};
  }
  return refuse("steps.mode", "must be one of single, plan-executor, fan-out");
}

Result<void> check_loop(const std::optional<db::LoopInput>& loop) {
  if (!loop) return {};
  if (loop->to.empty()) return refuse("steps.loop.to", "must not be empty");
  // Zero is accepted here, unlike the iteration and completion pass limits, which start at 1.
  if (!within(loop->max_loops, 0, 10))
    return refuse("steps.loop.maxLoops", "must be between 0 and 10");
  return {};
}

}  // namespace

Result<db::FlowStep> validate_flow_step(const StepInput& input, bool branch) {
  const auto provider = records::parse_provider_kind(input.provider);
  if (!provider) return refuse("steps.provider", "must be one of " + std::string(kStepProviders));
  const auto effort = TRY(read_effort(input.effort, "steps.effort"));
  if (!within(input.max_iterations, 1, 100))
    return refuse("steps.maxIterations", "must be between 1 and 100");
  if (!temperature_allowed(input.temperature))
    return refuse("steps.temperature", "must be between 0 and 2");
  TRY(check_mode(input.mode, branch));
  if (!within(input.max_completion_passes, 1, 50))
    return refuse("steps.maxCompletionPasses", "must be between 1 and 50");
  // Runs for a branch too, so a malformed loop is refused there although a valid one is dropped
  // below.
  TRY(check_loop(input.loop));

  db::FlowStep step{
      .id = input.id,
      .name = input.name,
      .provider = *provider,
      .model = input.model,
      .effort = effort,
      .fast = input.fast,
      .role = input.role,
      .system_prompt = input.system_prompt,
      .max_iterations = input.max_iterations,
      .temperature = input.temperature,
      .mode = input.mode,
      .max_completion_passes = input.max_completion_passes,
      .loop = branch ? std::nullopt : input.loop,
      .branches = {},
  };
  // Branches sent with a step of another mode are neither checked nor stored.
  if (input.mode == "fan-out") {
    if (input.branches.empty()) return refuse("fan-out steps", "must contain at least 1 branch");
    // Passing true makes check_mode refuse a fan-out inside a branch, so the recursion ends one
    // level down.
    for (const auto& branch_input : input.branches)
      step.branches.push_back(TRY(validate_flow_step(branch_input, true)));
  }
  return step;
}

Result<db::NewFlow> validate_flow_input(const FlowInput& input) {
  // Name and step count are tested before the steps, so an empty name is reported even if a step
  // is wrong as well.
  if (input.name.empty()) return refuse("name", "must not be empty");
  if (input.steps.empty()) return refuse("steps", "must contain at least 1 step");
  db::NewFlow flow{.name = input.name, .description = input.description, .steps = {}};
  for (const auto& step : input.steps) flow.steps.push_back(TRY(validate_flow_step(step, false)));
  return flow;
}

Result<db::NewAgent> validate_agent_input(const AgentInput& input) {
  if (input.name.empty()) return refuse("name", "must not be empty");
  const auto provider = records::parse_provider_kind(input.provider);
  // Compares the optional itself: a text that parsed to none differs from all three kinds and is
  // refused here too, which is what makes reading *provider valid below.
  if (provider != ProviderKind::ollama && provider != ProviderKind::codex &&
      provider != ProviderKind::claude)
    return refuse("provider", "must be one of " + std::string(kAgentProviders));
  // An agent must name its model, while a flow step may leave it empty.
  if (input.model.empty()) return refuse("model", "must not be empty");
  const auto effort = TRY(read_effort(input.effort, "effort"));
  if (!within(input.max_iterations, 1, 100))
    return refuse("maxIterations", "must be between 1 and 100");
  if (!temperature_allowed(input.temperature))
    return refuse("temperature", "must be between 0 and 2");
  return db::NewAgent{
      .name = input.name,
      .provider = *provider,
      .model = input.model,
      .effort = effort,
      .role = input.role,
      .system_prompt = input.system_prompt,
      .max_iterations = input.max_iterations,
      .temperature = input.temperature,
  };
}

}  // namespace vorlik::services
