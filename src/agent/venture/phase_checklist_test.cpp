/*
 * Checks the exit checklist on one venture state that is moved from phase to phase, covering
 * phases with documents, the experiment phase and phases that need nothing.
 */
#include "agent/venture/phase_checklist.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlik::agent::orchestrator {
namespace {

TEST(PhaseExitChecklist, ListsTheEmptySlotsOfTheCurrentPhase) {
  struct Case {
    std::int64_t phase;
    std::int64_t experiments;
    std::vector<std::string> missing;
    bool complete;
  };
  db::VentureState state;
  // Stays set for the whole table, so phase 2 lacks only its problem write-up.
  state.icp = "art_1";
  for (const Case& c : std::vector<Case>{
           {0, 0, {}, true},
           {2, 0, {"a problem write-up"}, false},
           {5, 0, {}, false},
           {5, 1, {}, true},
           {7, 0, {"an MVP scope", "a PRD", "a UX flow", "a feasibility memo"}, false},
           {9, 0, {}, true},
       }) {
    state.current_phase = c.phase;
    const PhaseChecklist checklist = phase_exit_checklist(state, c.experiments, 4);
    EXPECT_EQ(checklist.missing, c.missing) << c.phase;
    EXPECT_EQ(checklist.complete, c.complete) << c.phase;
    // The count comes back unchanged whether or not the phase is complete.
    EXPECT_EQ(checklist.untested_assumptions, 4);
  }
  state.current_phase = 8;
  state.mvp_scope = "art_2";
  EXPECT_TRUE(phase_exit_checklist(state, 0, 0).complete);  // the PRD is not needed any more
}

}  // namespace
}  // namespace vorlik::agent::orchestrator
