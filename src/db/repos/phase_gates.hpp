#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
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

}  // namespace vorlik::db
