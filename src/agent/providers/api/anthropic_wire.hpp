#pragma once

#include <string>

#include "agent/providers/api/model_call.hpp"

namespace vorlik::agent {

// The Anthropic Messages call: the request, its server-sent events assembled into content blocks
// by their index, and the checks at their end. The blocks come back as the turn's native items
// and are replayed unchanged, so thinking keeps its signature from one call to the next.
ModelCallResult anthropic_messages_call(const ModelCall& call);

// The request body, its keys in ascending order.
std::string anthropic_request_body(const ModelCall& call);

// Merges one usage report into `stored` count by count: cache reads and writes count as input,
// and a count the report leaves out keeps its earlier value.
void read_anthropic_usage(const json& report, TokenUsage& stored);

}  // namespace vorlik::agent
