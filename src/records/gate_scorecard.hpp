#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlik::records {

// An agent's advice for a venture's phase-gate decision; the founder's own verdict is separate.
struct GateScorecard {
  std::string recommendation;
  std::optional<std::int64_t> target_phase;
  std::string summary;
  std::vector<std::string> evidence_for;
  std::vector<std::string> evidence_against;
  std::vector<std::string> open_risks;

  friend bool operator==(const GateScorecard&, const GateScorecard&) = default;
};

// The latest scorecard of each (project id, phase), waiting for the founder's gate decision.
// Memory only: the process's life is their life. The lock is a leaf, held for one lookup or insert.
struct PendingScorecards {
  std::mutex lock;
  std::map<std::pair<std::string, std::int64_t>, GateScorecard> entries;
};

}  // namespace vorlik::records
