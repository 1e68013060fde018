#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "agent/tools/tool_catalogue.hpp"
#include "agent/tools/web_tools.hpp"
#include "core/json.hpp"
#include "services/web/metasearch.hpp"

// deep_research: a bounded multi-angle search whose pages are read and summed up into a digest
// with coverage gaps, an optional sub-agent appendix and an evidence-json block.
namespace vorlik::agent::orchestrator {

inline constexpr std::size_t kMaxResearchAngles = 5;
inline constexpr std::size_t kMaxFetchedSources = 12;

struct DeepResearchContext {
  tools::WebToolContext web;
  // Builds the spawn_agent tool when the step may start sub-agents; empty when it may not.
  std::function<tools::ToolDefinition()> spawn_tool;
};

struct SourceNote {
  std::string title;
  std::string url;
  std::string note;
  std::optional<std::string> coverage_gap;
  bool fetched = false;
  bool multi_engine = false;
};

std::string exec_deep_research(const DeepResearchContext& context, const json& arguments);

// Reads the hit's page and sums it up in one short note; never fails.
SourceNote build_source_note(const services::web::SearchHit& hit, PeerAddresses peers,
                             std::stop_token cancel);

// Every fenced evidence-json or vorlik-artifact block removed, the rest trimmed.
std::string strip_machine_blocks(std::string_view text);

// At most `budget` characters; a longer text ends with `marker` within the budget.
std::string cut_chars_with_marker(std::string_view text, std::size_t budget,
                                  std::string_view marker);

tools::ToolDefinition deep_research_tool(DeepResearchContext context);

}  // namespace vorlik::agent::orchestrator
