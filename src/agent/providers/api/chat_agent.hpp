#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/engine/run_event_queue.hpp"
#include "agent/engine/step.hpp"
#include "agent/providers/api/model_call.hpp"
#include "agent/providers/api/provider_config.hpp"
#include "agent/tools/tool_catalogue.hpp"
#include "core/wait.hpp"

namespace vorlik::agent {

// Model turns one step may take, whatever the provider or the step.
inline constexpr std::uint64_t kChatStepCap = 250;
// Model calls per turn, the first included.
inline constexpr std::uint32_t kChatCallAttempts = 4;
inline constexpr std::uint64_t kRetryAfterCapMs = 60'000;

// What a chat step may use beyond the model: its tools, in the order offered.
struct ChatTools {
  std::vector<tools::ToolDefinition> tools;
  // Present when the step may spawn sub-agents: the saved agent templates, one a line.
  std::optional<std::string> agent_templates;
};

// The waits of a chat step; tests shorten them.
struct ChatTimers {
  ModelCallLimits model_call;
  // Waits out a retry's delay; false when `cancel` came first.
  std::function<bool(Clock::duration, std::stop_token)> sleep = interruptible_sleep;
};

// Answers one agent step with an API provider: model turns and their tool calls, one after
// another, until the model answers without tools, the run is cancelled, a failure ends the step
// or the step cap is reached. Transient failures are retried; the step's usage is priced.
StepOutcome run_chat_agent(StepRequest request, ProviderConfig config, ChatTools tools,
                           const StepSinks& sinks, const ChatTimers& timers = {});

// The system prompt with the section that offers the sub-agent templates appended.
std::string with_sub_agents_section(std::string_view system_prompt,
                                    std::string_view agent_templates);

// Whether a failed model call may succeed when repeated: by the status when the provider
// answered with one, else by the failure's kind; only the reply's own words are read.
bool is_transient(const ModelCallError& error);
bool rejects_effort(std::string_view message);

// The wait before the retry that follows `attempt`: the provider's hint (at most a minute), else
// 1, 2, 4 … seconds.
Clock::duration retry_delay(const ModelCallError& error, std::uint32_t attempt);

}  // namespace vorlik::agent
