/*
 * Answers which document belongs to a founder role from a table fixed at compile time. The lookup
 * walks the table from the top and returns a copy of the matching entry. Nothing is changed at run
 * time, so concurrent calls cannot affect one another.
 */
#include "records/founder_deliverables.hpp"

#include <array>
#include <utility>

namespace vorlik::records {
namespace {

// Each row holds the role id, then kind, title, slug and slot in member order. An extra row would
// not compile, but a missing one would leave a blank last entry that matches an empty id. A slot
// cannot be derived from its slug: "gtm-plan" goes with "strategy_memo".
constexpr std::array<std::pair<std::string_view, CanonicalDeliverable>, 23> kDeliverables = {{
    {"idea-intake-agent", {"brief", "Idea Brief", "idea-brief", "idea_brief"}},
    {"problem-framing-agent", {"brief", "Problem Frame", "problem-frame", "problem_frame"}},
    {"icp-agent", {"memo", "ICP Recommendation", "icp-recommendation", "icp"}},
    {"customer-pain-agent",
     {"research", "Customer Pain Evidence", "customer-pain-evidence", std::nullopt}},
    {"competitor-agent",
     {"research", "Competitor Landscape", "competitor-landscape", "competitor_map"}},
    {"validation-agent",
     {"plan", "Validation Roadmap", "validation-roadmap", "validation_roadmap"}},
    {"mvp-scope-agent", {"plan", "MVP Scope", "mvp-scope", "mvp_scope"}},
    {"build-readiness-agent",
     {"memo", "Build Readiness Verdict", "build-readiness-verdict", std::nullopt}},
    {"customer-discovery-agent",
     {"plan", "Customer Discovery Plan", "customer-discovery-plan", std::nullopt}},
    {"lead-finder-agent", {"research", "Lead List", "lead-list", std::nullopt}},
    {"interview-analysis-agent",
     {"research", "Interview Analysis", "interview-analysis", std::nullopt}},
    {"market-research-agent",
     {"research", "Market Research Memo", "market-research-memo", "market_memo"}},
    {"positioning-agent", {"memo", "Positioning Strategy", "positioning-strategy", std::nullopt}},
    {"business-model-agent", {"memo", "Business Model", "business-model", std::nullopt}},
    {"gtm-agent", {"plan", "GTM Plan", "gtm-plan", "strategy_memo"}},
    {"landing-page-agent", {"spec", "Landing Page Spec", "landing-page-spec", std::nullopt}},
    {"outreach-agent", {"plan", "Outreach Sequence", "outreach-sequence", std::nullopt}},
    {"experiment-design-agent", {"plan", "Experiment Spec", "experiment-spec", std::nullopt}},
    {"prd-agent", {"prd", "Product Requirements Document", "product-requirements-document", "prd"}},
    {"ux-flow-agent", {"spec", "UX Flow", "ux-flow", "ux_flow"}},
    {"technical-feasibility-agent",
     {"memo", "Technical Feasibility Memo", "technical-feasibility-memo", "feasibility_memo"}},
    {"risk-agent", {"memo", "Risk Register", "risk-register", std::nullopt}},
    {"investor-narrative-agent",
     {"memo", "Investor Narrative", "investor-narrative", std::nullopt}},
}};

}  // namespace

// The views in the result point at string literals, so they stay valid after the text behind
// `role` is gone.
std::optional<CanonicalDeliverable> canonical_deliverable(std::string_view role) {
  // The first match wins, so ids must be unique; a second row with the same id would never be
  // reached.
  for (const auto& [id, deliverable] : kDeliverables)
    if (id == role) return deliverable;
  return std::nullopt;
}

}  // namespace vorlik::records
