#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_shape.hpp"
#include "db/db.hpp"

namespace vorlik::db {

struct PhaseGate {
  std::string id;
  std::string project_id;
  std::int64_t phase = 0;
  std::string verdict;
  std::optional<std::int64_t> target_phase;
  std::string rationale;
  std::string recommendation;
  json evidence_snapshot;
  std::string decided_at;

  friend bool operator==(const PhaseGate&, const PhaseGate&) = default;
};

// A snapshot that is not JSON reads as {"evidence":[],"assumptions":[]}; any valid JSON is kept.
DbResult<PhaseGate> read_phase_gate_row(const Row& row);

// Newest decision first; decisions of the same instant by descending id.
Result<std::vector<PhaseGate>> list_phase_gate_rows(Db& db, std::string_view project_id);

// On a connection the caller holds (inside its transaction); no gate is the "no row" error.
DbResult<PhaseGate> get_phase_gate_row(Connection& connection, std::string_view id);

// A decision as the founder took it, checked by the caller.
struct NewPhaseGate {
  std::string project_id;
  std::int64_t phase = 0;
  std::string verdict;
  std::optional<std::int64_t> target_phase;
  std::string rationale;
  std::string recommendation;
};

// Stores the decision with a snapshot of what the venture knew (its assumptions, highest risk
// first, and its evidence, oldest first) and moves the venture to `next_phase`, all in one
// transaction: when any step fails neither the decision nor the move survives. A venture
// without its state row gets one first. The decision's time is the state's new `updated_at`.
Result<PhaseGate> record_phase_gate(Db& db, const NewPhaseGate& gate, std::int64_t next_phase);

}  // namespace vorlik::db

namespace vorlik {

// What a decision was taken on: the ids of the venture's assumptions and evidence at the time.
// Only the window's type: the stored snapshot is answered as it was stored.
struct EvidenceSnapshot {
  std::vector<std::string> assumptions;
  std::vector<std::string> evidence;
};

template <>
struct JsonShape<EvidenceSnapshot> {
  static constexpr std::string_view name = "EvidenceSnapshot";
  static constexpr auto fields = std::tuple{
      json_field("assumptions", &EvidenceSnapshot::assumptions),
      json_field("evidence", &EvidenceSnapshot::evidence),
  };
};

template <>
struct JsonShape<db::PhaseGate> {
  static constexpr std::string_view name = "PhaseGate";
  static constexpr auto fields = std::tuple{
      json_field("id", &db::PhaseGate::id),
      json_field("projectId", &db::PhaseGate::project_id),
      json_field("phase", &db::PhaseGate::phase),
      json_field("verdict", &db::PhaseGate::verdict),
      json_field("targetPhase", &db::PhaseGate::target_phase),
      json_field("rationale", &db::PhaseGate::rationale),
      json_field("recommendation", &db::PhaseGate::recommendation),
      json_field("evidenceSnapshot", &db::PhaseGate::evidence_snapshot)
          .declared_as<EvidenceSnapshot>(),
      json_field("decidedAt", &db::PhaseGate::decided_at),
  };
};

}  // namespace vorlik
