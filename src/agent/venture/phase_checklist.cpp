/*
 * Works out what is still missing before a venture can leave its current phase. Each phase that
 * asks for documents has a constant table pairing a field of the venture state with the words for
 * it, and the checklist collects the words whose field is unset. Phase 5 has no table and goes by
 * the experiment count instead. Nothing is loaded or stored here: the caller supplies the state
 * and both counts.
 */
#include "agent/venture/phase_checklist.hpp"

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace vorlik::agent::orchestrator {

namespace {

using Slot = std::optional<std::string> db::VentureState::*;

struct PhaseNeed {
  Slot slot;
  std::string_view phrase;
};

constexpr std::array<PhaseNeed, 1> kPhase1 = {{{&db::VentureState::idea_brief, "an idea brief"}}};
constexpr std::array<PhaseNeed, 2> kPhase2 = {
    {{&db::VentureState::problem_frame, "a problem write-up"}, {&db::VentureState::icp, "an ICP"}}};
constexpr std::array<PhaseNeed, 2> kPhase3 = {
    {{&db::VentureState::market_memo, "a market memo"},
     {&db::VentureState::competitor_map, "a competitor map"}}};
constexpr std::array<PhaseNeed, 1> kPhase4 = {
    {{&db::VentureState::validation_roadmap, "a validation plan"}}};
constexpr std::array<PhaseNeed, 1> kPhase6 = {
    {{&db::VentureState::strategy_memo, "a strategy memo"}}};
constexpr std::array<PhaseNeed, 4> kPhase7 = {
    {{&db::VentureState::mvp_scope, "an MVP scope"},
     {&db::VentureState::prd, "a PRD"},
     {&db::VentureState::ux_flow, "a UX flow"},
     {&db::VentureState::feasibility_memo, "a feasibility memo"}}};
constexpr std::array<PhaseNeed, 1> kPhase8 = {{{&db::VentureState::mvp_scope, "an MVP scope"}}};

std::span<const PhaseNeed> phase_needs(std::int64_t phase) {
  switch (phase) {
    case 1:
      return kPhase1;
    case 2:
      return kPhase2;
    case 3:
      return kPhase3;
    case 4:
      return kPhase4;
    case 6:
      return kPhase6;
    case 7:
      return kPhase7;
    case 8:
      return kPhase8;
    // Phases without a table, such as 0, 5 and 9, need no document; except for phase 5, the empty
    // list alone then makes the checklist complete.
    default:
      return {};
  }
}

}  // namespace

PhaseChecklist phase_exit_checklist(const db::VentureState& state,
                                    std::int64_t completed_experiments,
                                    std::int64_t untested_assumptions) {
  // Both counts are handed back as given; untested assumptions never hold a phase back.
  PhaseChecklist checklist{.completed_experiments = completed_experiments,
                           .untested_assumptions = untested_assumptions};
  // Only an unset optional counts as missing: a slot that holds an empty string passes.
  for (const PhaseNeed& need : phase_needs(state.current_phase))
    if (!(state.*need.slot)) checklist.missing.emplace_back(need.phrase);
  // Phase 5 is left through a completed experiment, not a document.
  checklist.complete =
      state.current_phase == 5 ? completed_experiments > 0 : checklist.missing.empty();
  return checklist;
}

}  // namespace vorlik::agent::orchestrator
