#pragma once

#include <string_view>

#include "agent/engine/run_event_queue.hpp"
#include "agent/engine/step.hpp"
#include "records/provider_table.hpp"
#include "settings/settings.hpp"

namespace vorlik::agent {

// Hands one fully built step to the component that runs its provider: the chat loop for the
// API providers, the command-line agents for Codex and Claude Code. Returns when the step has
// finished, failed or been cancelled.
StepOutcome run_provider(StepRequest request, const StepSinks& sinks,
                         records::ProviderKind provider);

// Whether a run may count on the provider: its key (or sign-in, or program) is there. Only
// presence is tested, never the value.
bool provider_is_configured(const settings::EffectiveSettings& settings,
                            records::ProviderKind provider);

std::string_view provider_display_name(records::ProviderKind provider);

}  // namespace vorlik::agent
