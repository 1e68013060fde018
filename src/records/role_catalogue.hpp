/*
 * Holds the fixed table of roles and the lookups over it. `find_role` scans the table for an id,
 * and `is_founder_role` builds on that result to test the role's kind. Everything is constexpr and
 * nothing is modified at run time, so the lookups also work in constant expressions and need no
 * set-up.
 */
#pragma once

#include <array>
#include <string_view>

namespace vorlik::records {

// Sorts the roles into groups; `is_founder_role` tests for `founder`, so giving a catalogue row
// another kind changes its answer.
enum class RoleKind { engineering, founder, general };

// The views own no text. The catalogue's rows point at string literals, which live as long as the
// program; a row built from a temporary string would dangle.
struct RoleInfo {
  std::string_view id;
  std::string_view label;
  RoleKind kind;
};

// Every role the system knows, in its fixed order. Ids compare exactly (case-sensitive).
inline constexpr std::array<RoleInfo, 32> kRoleCatalogue = {{
    {"assistant", "Assistant", RoleKind::general},
    {"coder", "Coder", RoleKind::engineering},
    {"planner", "Planner", RoleKind::engineering},
    {"heavy-planner", "Heavy Planner", RoleKind::engineering},
    {"reviewer", "Reviewer", RoleKind::engineering},
    {"product-specialist", "Product Specialist", RoleKind::general},
    {"distributed-systems-architect", "System Architect", RoleKind::engineering},
    {"ui-designer", "Product/UI Designer", RoleKind::general},
    {"cofounder-agent", "Co-founder", RoleKind::founder},
    {"idea-intake-agent", "Idea Intake Agent", RoleKind::founder},
    {"problem-framing-agent", "Problem Framing Agent", RoleKind::founder},
    {"icp-agent", "ICP Agent", RoleKind::founder},
    {"customer-pain-agent", "Customer Pain Agent", RoleKind::founder},
    {"competitor-agent", "Competitor Agent", RoleKind::founder},
    {"validation-agent", "Validation Agent", RoleKind::founder},
    {"mvp-scope-agent", "MVP Scope Agent", RoleKind::founder},
    {"build-readiness-agent", "Build Readiness Agent", RoleKind::founder},
    {"customer-discovery-agent", "Customer Discovery Agent", RoleKind::founder},
    {"lead-finder-agent", "Lead Finder Agent", RoleKind::founder},
    {"interview-analysis-agent", "Interview Analysis Agent", RoleKind::founder},
    {"market-research-agent", "Market Research Agent", RoleKind::founder},
    {"positioning-agent", "Positioning Agent", RoleKind::founder},
    {"business-model-agent", "Business Model Agent", RoleKind::founder},
    {"gtm-agent", "GTM Agent", RoleKind::founder},
    {"landing-page-agent", "Landing Page Agent", RoleKind::founder},
    {"outreach-agent", "Outreach Agent", RoleKind::founder},
    {"experiment-design-agent", "Experiment Design Agent", RoleKind::founder},
    {"prd-agent", "PRD Agent", RoleKind::founder},
    {"ux-flow-agent", "UX Flow Agent", RoleKind::founder},
    {"technical-feasibility-agent", "Technical Feasibility Agent", RoleKind::founder},
    {"risk-agent", "Risk Agent", RoleKind::founder},
    {"investor-narrative-agent", "Investor Narrative Agent", RoleKind::founder},
}};

// The catalogue entry of `id`, or null for an id outside it (the empty id included).
constexpr const RoleInfo* find_role(std::string_view id) {
  // Iterates by reference so that the returned address is that of the table's own element, valid
  // for the whole program; a by-value loop variable would leave a dangling pointer. The first
  // match wins, so ids need to stay unique for later rows to be reachable.
  for (const auto& role : kRoleCatalogue)
    if (role.id == id) return &role;
  // Reached after all 32 rows have been compared, for example for "Coder", which differs from
  // "coder" by case.
  return nullptr;
}

// Whether `id` is one of the founder team's roles.
constexpr bool is_founder_role(std::string_view id) {
  // An unknown id gives false, the same answer as a known role of another kind. "risk-agent" is
  // true, "coder" is false because its kind is engineering, and "" is false because no row
  // matches.
  const auto* role = find_role(id);
  // The null test has to come first, since the second operand dereferences the pointer.
  return role != nullptr && role->kind == RoleKind::founder;
}

}  // namespace vorlik::records
