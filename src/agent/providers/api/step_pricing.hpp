#pragma once

#include <optional>
#include <string_view>

#include "agent/providers/api/chat_types.hpp"
#include "records/provider_table.hpp"

namespace vorlik::agent {

// The estimated cost in USD of a step's token totals on `provider`; none when the model has no
// known price. `base_url` is where the provider's chat requests go; the providers that publish
// their prices list them there.
std::optional<double> price_step_usage(records::ProviderKind provider, std::string_view base_url,
                                       std::string_view model, const TokenUsage& usage);

}  // namespace vorlik::agent
