#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "agent/providers/api/model_call.hpp"
#include "core/expected.hpp"
#include "settings/settings.hpp"

namespace vorlik::agent {

// The Ollama chat call: the request, its rows of JSON and the checks at their end.
ModelCallResult ollama_chat_call(const ModelCall& call);

// The request body, its keys in ascending order. `messages` and `tools` are JSON array texts; an
// empty `tools` sends none.
std::string ollama_request_body(std::string_view model, std::string_view messages,
                                std::string_view tools, std::optional<double> temperature,
                                std::optional<bool> think, bool stream);

// One chat request without streaming, to the Ollama address of `settings` (and its model when
// `model` is empty): a system and a user message in, the reply's text out, or how the call failed.
ModelExpected<std::string> ollama_chat_once(std::optional<double> temperature,
                                            const settings::EffectiveSettings& settings,
                                            std::string_view model, std::string_view system_text,
                                            std::string_view user_text, std::stop_token cancel,
                                            std::optional<bool> think = std::nullopt);

}  // namespace vorlik::agent
