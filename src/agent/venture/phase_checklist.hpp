#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/repos/venture_state.hpp"

// What a venture's current phase still needs before it can be left.
namespace vorlik::agent::orchestrator {

struct PhaseChecklist {
  // The phrases of the phase's empty slots, in the phase's order.
  std::vector<std::string> missing;
  bool complete = false;
  std::int64_t completed_experiments = 0;
  std::int64_t untested_assumptions = 0;

  friend bool operator==(const PhaseChecklist&, const PhaseChecklist&) = default;
};

PhaseChecklist phase_exit_checklist(const db::VentureState& state,
                                    std::int64_t completed_experiments,
                                    std::int64_t untested_assumptions);

}  // namespace vorlik::agent::orchestrator
