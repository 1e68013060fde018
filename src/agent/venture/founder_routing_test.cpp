/*
 * Checks the rule stages of routing without a model, comparing whole routes, so the order of
 * specialists counts too.
 */
#include "agent/venture/founder_routing.hpp"

#include <gtest/gtest.h>

namespace vorlik::agent {
namespace {

TEST(FounderRouting, RulesDecideInTheirOrder) {
  // The validation prompt also names the MVP scope; its expected route shows that a fixed rule
  // shuts out the keyword rows.
  const std::vector<std::pair<std::string, std::optional<FounderRoute>>> cases = {
      {"Founder journey phase 3: help",
       FounderRoute{"market-research-agent", {"competitor-agent", "customer-pain-agent"}}},
      {"wrong agent, who are our competitors?", FounderRoute{"competitor-agent", {}}},
      {"How should we validate this and what is our MVP scope",
       FounderRoute{"validation-agent", {"customer-discovery-agent"}}},
      {"our ICP and the market size", FounderRoute{"market-research-agent", {"icp-agent"}}},
      {"hello", std::nullopt},
  };
  for (const auto& [prompt, route] : cases)
    EXPECT_EQ(route_founder_by_rules(prompt), route) << prompt;
}

}  // namespace
}  // namespace vorlik::agent
