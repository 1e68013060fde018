#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_shape.hpp"

namespace vorlik::agent {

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
struct PendingScorecardStore {
  std::mutex lock;
  std::map<std::pair<std::string, std::int64_t>, GateScorecard> entries;
};

// The scorecards the runs park and the gate commands read. Copies share one store, so the
// command environment and every run it starts hold the same.
struct PendingScorecards {
  std::shared_ptr<PendingScorecardStore> store = std::make_shared<PendingScorecardStore>();
};

// Parks `card` for the phase, replacing the one waiting there.
void park_scorecard(const PendingScorecards& pending, std::string_view project_id,
                    std::int64_t phase, GateScorecard card);

// The scorecard waiting for the phase, if any.
std::optional<GateScorecard> find_pending_scorecard(const PendingScorecards& pending,
                                                    std::string_view project_id,
                                                    std::int64_t phase);

}  // namespace vorlik::agent

namespace vorlik {

template <>
struct JsonShape<agent::GateScorecard> {
  using G = agent::GateScorecard;
  static constexpr std::string_view name = "GateScorecard";
  static constexpr auto fields = std::tuple{
      json_field("recommendation", &G::recommendation),
      json_field("targetPhase", &G::target_phase),
      json_field("summary", &G::summary),
      json_field("evidenceFor", &G::evidence_for),
      json_field("evidenceAgainst", &G::evidence_against),
      json_field("openRisks", &G::open_risks),
  };
};

}  // namespace vorlik
