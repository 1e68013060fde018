#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "db/db.hpp"
#include "db/repos/venture_state.hpp"

// The venture's memory at the start of a founder turn, and what its current gate asks for.
namespace vorlik::agent::orchestrator {

// The phase, the canonical documents, the open assumptions, the strongest evidence and the
// founder's imported documents, as one prompt section of at most 45,000 characters.
Result<std::string> founder_context_pack(db::Db& db, const std::filesystem::path& artifacts_root,
                                         std::string_view project_id);

// Whether the current phase's exit checklist is complete at turn start; counts that cannot be
// read count as 0.
bool count_venture_progress(db::Db& db, const db::VentureState& state);

// The phase's exit criterion, whether its documents exist, and how to write a gate scorecard.
std::string gate_hint(std::uint64_t phase, bool ready);

// Everything a founder run's steps receive about the venture: the pack, the gate awareness and
// the specialists the turn also spans, appended to `extra`.
Result<void> append_founder_context(std::string& extra, db::Db& db,
                                    const std::filesystem::path& artifacts_root,
                                    std::string_view project_id,
                                    const std::vector<std::string>& specialists);

}  // namespace vorlik::agent::orchestrator
