#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/venture/pending_scorecards.hpp"
#include "core/regex.hpp"

// The machine blocks founder agents end their replies with: `evidence-json` with what they
// learned about the venture, `gate-scorecard` with their advice for a gate decision.
namespace vorlik::agent::orchestrator {

struct EvidenceInput {
  std::string claim;
  std::string source_type;
  std::string source;
  std::optional<std::string> date;
  std::string confidence;
  std::string relevance;
  std::vector<std::string> supports;
  std::vector<std::string> contradicts;

  friend bool operator==(const EvidenceInput&, const EvidenceInput&) = default;
};

struct AssumptionInput {
  std::string statement;
  std::optional<std::string> status;
  std::int64_t risk_rank = 0;

  friend bool operator==(const AssumptionInput&, const AssumptionInput&) = default;
};

// A new experiment (no id) or an update of the venture's experiment with that id.
struct ExperimentInput {
  std::optional<std::string> id;
  std::optional<std::string> assumption;  // the exact statement of the assumption it tests
  std::optional<std::string> design_artifact_id;
  std::string decided_threshold;
  std::string status = "planned";
  std::string result;

  friend bool operator==(const ExperimentInput&, const ExperimentInput&) = default;
};

struct EvidencePayload {
  std::vector<EvidenceInput> evidence;
  std::vector<AssumptionInput> assumptions;
  std::vector<ExperimentInput> experiments;

  friend bool operator==(const EvidencePayload&, const EvidencePayload&) = default;
};

struct EvidenceBlocks {
  // One per readable block that kept at least one row, in text order.
  std::vector<EvidencePayload> payloads;
  // Rows of readable blocks that failed their checks.
  std::size_t dropped = 0;
};

// Group 1 of each is the block's content without the whitespace around it.
const Regex& evidence_block_pattern();
const Regex& scorecard_block_pattern();

// Every `evidence-json` block of one reply. A block that does not read is skipped whole.
EvidenceBlocks parse_machine_blocks(std::string_view text);

// The content of one `gate-scorecard` block, normalised; none when it does not read or its
// recommendation is not one of the accepted words.
std::optional<agent::GateScorecard> read_gate_scorecard(std::string_view content);

// The last scorecard one reply carries that reads.
std::optional<agent::GateScorecard> last_gate_scorecard(std::string_view text);

}  // namespace vorlik::agent::orchestrator
