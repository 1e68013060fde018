#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "agent/providers/api/model_call.hpp"
#include "core/wait.hpp"

namespace vorlik::testing {

// The provider's configuration as its settings would build it, pointed at `base_url`.
inline agent::ProviderConfig config_for(records::ProviderKind kind, std::string base_url,
                                        std::optional<std::string> key = "sk-test") {
  settings::EffectiveSettings settings;
  settings.providers[kind] = {.base_url = std::move(base_url), .api_key = std::move(key)};
  return *agent::provider_config(kind, settings);
}

inline agent::tools::ToolDefinition tool_named(std::string name) {
  return {.description = "Reads a file",
          .parameters = {{"type", "object"},
                         {"properties", {{"path", {{"type", "string"}}}}},
                         {"required", {"path"}}},
          .name = std::move(name),
          .executor = [](json) { return std::string("ok"); }};
}

// One model call against a fake provider, gathering what it reports.
struct Caller {
  agent::ProviderConfig config;
  std::vector<agent::ChatMessage> messages{agent::UserMessage{"hi"}};
  std::vector<agent::tools::ToolDefinition> tools;
  std::string model = "m-1";
  std::optional<double> temperature;
  std::optional<records::EffortLevel> effort;
  bool fast = false;
  std::stop_source cancel;
  agent::ModelCallLimits limits;
  std::vector<agent::StreamEvent> events;
  Event first_event;

  agent::ModelCallResult call() {
    const agent::StreamCallback on_event = [this](const agent::StreamEvent& event) {
      events.push_back(event);
      first_event.set();
    };
    return agent::stream_model_call(agent::ModelCall{.temperature = temperature,
                                                     .config = config,
                                                     .model = model,
                                                     .messages = messages,
                                                     .tools = tools,
                                                     .on_event = on_event,
                                                     .cancel = cancel.get_token(),
                                                     .fast = fast,
                                                     .effort = effort,
                                                     .limits = limits});
  }
};

// The value of the first header called `name` (compared exactly), or "<absent>".
template <typename Request>
std::string header_of(const Request& request, std::string_view name) {
  for (const auto& [key, value] : request.headers)
    if (key == name) return value;
  return "<absent>";
}

// A call's ending against a case of a table: an empty `expected` is a success, any other text the
// start of the failure's message (where the JSON reader's own words follow).
inline void expect_ending(const agent::ModelCallResult& turn, std::string_view expected) {
  if (expected.empty()) {
    EXPECT_TRUE(turn) << turn.error().message;
  } else {
    ASSERT_FALSE(turn);
    EXPECT_TRUE(turn.error().message.starts_with(expected)) << turn.error().message;
  }
}

}  // namespace vorlik::testing
