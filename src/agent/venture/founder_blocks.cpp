/*
 * Finds fenced blocks in an agent's reply, reads their JSON into typed rows or a scorecard, and
 * filters what does not meet the rules. Two levels of failure are kept apart: JSON of the wrong
 * shape discards its whole block, while a well-formed row with an unacceptable value is dropped
 * alone and counted. Evidence goes from parse_machine_blocks through read_payload and the row
 * readers to the `accepted` checks. Scorecards go from last_gate_scorecard through
 * read_gate_scorecard, which also tidies the text. Errors inside the readers carry a reason, but
 * the public functions turn them into a skipped block or an empty result.
 */
#include "agent/venture/founder_blocks.hpp"

#include <algorithm>
#include <array>

#include "core/json_read.hpp"
#include "core/text.hpp"

namespace vorlik::agent::orchestrator {
namespace {

constexpr std::array<std::string_view, 6> kSourceTypes = {
    "local_document", "web", "user_input", "interview", "experiment", "assumption"};
constexpr std::array<std::string_view, 3> kConfidences = {"low", "medium", "high"};
constexpr std::array<std::string_view, 4> kAssumptionStatuses = {"untested", "testing", "validated",
                                                                 "invalidated"};
constexpr std::array<std::string_view, 4> kExperimentStatuses = {"planned", "running", "completed",
                                                                 "cancelled"};
constexpr std::array<std::string_view, 6> kRecommendations = {"advance", "loop_back", "pivot",
                                                              "kill",    "build",     "validate"};

// An exact match: case and surrounding spaces count, so "Web" is not "web".
template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& words, std::string_view text) {
  return std::ranges::find(words, text) != words.end();
}

bool is_blank(std::string_view text) {
  return trim(text).empty();
}

// Null reads as absent, unlike a plain text.
struct ReadOptionalString {
  JsonResult<std::optional<std::string>> operator()(const json& value) const {
    if (value.is_null()) return std::nullopt;
    return read_json_string(value);
  }
};
constexpr ReadOptionalString read_optional_string{};

const auto read_strings = [](const json& value) {
  return read_json_array(value, read_json_string);
};

// The order of the reads matters, because a row may also be an array of its fields:
// ["c","web","s",null,"low"] fills claim, source_type, source, date and confidence by position.
// The 8 is the number of fields and has to follow any change to the struct. Word lists are not
// checked here, so that a bad word costs one row and not the block.
JsonResult<EvidenceInput> read_evidence(const json& value) {
  auto record = TRY(JsonRecordReader<json>::open(value, "struct EvidenceInput", 8));
  EvidenceInput row;
  row.claim = TRY(record.required("claim", read_json_string));
  row.source_type = TRY(record.required("source_type", read_json_string));
  row.source = TRY(record.required("source", read_json_string));
  row.date = TRY(record.or_default("date", read_optional_string, std::nullopt));
  row.confidence = TRY(record.required("confidence", read_json_string));
  row.relevance = TRY(record.or_default("relevance", read_json_string, std::string()));
  row.supports = TRY(record.or_default("supports", read_strings, {}));
  row.contradicts = TRY(record.or_default("contradicts", read_strings, {}));
  TRY(record.finish());
  return row;
}

JsonResult<AssumptionInput> read_assumption(const json& value) {
  auto record = TRY(JsonRecordReader<json>::open(value, "struct AssumptionInput", 3));
  AssumptionInput row;
  row.statement = TRY(record.required("statement", read_json_string));
  row.status = TRY(record.or_default("status", read_optional_string, std::nullopt));
  // Absent gives 0, but an explicit null is an error that rejects the block, unlike `status`
  // above.
  row.risk_rank = TRY(record.or_default("risk_rank", read_json_i64, 0));
  TRY(record.finish());
  return row;
}

JsonResult<ExperimentInput> read_experiment(const json& value) {
  auto record = TRY(JsonRecordReader<json>::open(value, "struct ExperimentInput", 6));
  ExperimentInput row;
  row.id = TRY(record.or_default("id", read_optional_string, std::nullopt));
  row.assumption = TRY(record.or_default("assumption", read_optional_string, std::nullopt));
  row.design_artifact_id =
      TRY(record.or_default("design_artifact_id", read_optional_string, std::nullopt));
  row.decided_threshold =
      TRY(record.or_default("decided_threshold", read_json_string, std::string()));
  // An absent status means a planned experiment, the same default as in the struct.
  row.status = TRY(record.or_default("status", read_json_string, std::string("planned")));
  row.result = TRY(record.or_default("result", read_json_string, std::string()));
  TRY(record.finish());
  return row;
}

// Turns a reader for one row into a reader for a list of them; the reader is copied into the
// lambda, so the result may outlive the argument.
template <typename Read>
auto read_list_of(const Read& read) {
  return [read](const json& value) { return read_json_array(value, read); };
}

JsonResult<EvidencePayload> read_payload(std::string_view content) {
  const json value = TRY(parse_json_strict(content));
  auto record = TRY(JsonRecordReader<json>::open(value, "struct EvidencePayload", 3));
  EvidencePayload payload;
  // Each list may be left out, but a null list is an error. One unreadable row fails its list and
  // with it the whole payload.
  payload.evidence = TRY(record.or_default("evidence", read_list_of(read_evidence), {}));
  payload.assumptions = TRY(record.or_default("assumptions", read_list_of(read_assumption), {}));
  payload.experiments = TRY(record.or_default("experiments", read_list_of(read_experiment), {}));
  TRY(record.finish());
  return payload;
}

bool accepted(const EvidenceInput& row) {
  return !is_blank(row.claim) && !is_blank(row.source) &&
         is_one_of(kSourceTypes, row.source_type) && is_one_of(kConfidences, row.confidence);
}

// The status may be missing; one that is given has to be a known word.
bool accepted(const AssumptionInput& row) {
  return !is_blank(row.statement) && (!row.status || is_one_of(kAssumptionStatuses, *row.status));
}

// An update, which has an id, may leave the threshold blank, while a new experiment must state
// one. The result is required for "completed" in both cases: a threshold of "10 sign-ups" with
// status "completed" and no result is refused.
bool accepted(const ExperimentInput& row) {
  return is_one_of(kExperimentStatuses, row.status) &&
         (row.id || !is_blank(row.decided_threshold)) &&
         (row.status != "completed" || !is_blank(row.result));
}

// Keeps the rows that pass their checks, in order; answers how many went.
template <typename Row>
std::size_t drop_unaccepted(std::vector<Row>& rows) {
  return std::erase_if(rows, [](const Row& row) { return !accepted(row); });
}

// One member of an object read with `read`; none when absent.
template <typename Read>
JsonResult<std::optional<JsonReadValue<Read, json>>> member(const json& object,
                                                            std::string_view key,
                                                            const Read& read) {
  // Only a missing key counts as absent. A null is handed to `read`, so it is an error for a
  // string or a list and passes only with a reader that accepts null.
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  auto value = read(*found);
  if (!value) return std::unexpected(at_json_key(std::move(value).error(), key));
  return std::optional(std::move(*value));
}

// One scorecard key in its own spelling or its alias; both at once is the key given twice.
template <typename Read>
JsonResult<std::optional<JsonReadValue<Read, json>>> aliased_member(const json& object,
                                                                    std::string_view key,
                                                                    std::string_view alias,
                                                                    const Read& read) {
  // Refused even when both values are equal, since neither spelling takes precedence.
  if (object.contains(key) && object.contains(alias))
    return std::unexpected(JsonError{.reason = "duplicate field `" + std::string(key) + "`"});
  return member(object, object.contains(key) ? key : alias, read);
}

struct ReadOptionalI64 {
  JsonResult<std::optional<std::int64_t>> operator()(const json& value) const {
    if (value.is_null()) return std::nullopt;
    return read_json_i64(value);
  }
};

// Accepts an object or an array of the fields in order. In the array form, ["build", null, "Go."]
// sets the recommendation, no target phase and the summary, and the missing tail takes its
// defaults. The object form is read by hand because three list fields and the target phase have
// two spellings.
JsonResult<agent::GateScorecard> read_scorecard_object(const json& value) {
  agent::GateScorecard card;
  if (value.is_array()) {
    auto record = TRY(JsonRecordReader<json>::open(value, "struct GateScorecard", 6));
    card.recommendation = TRY(record.required("recommendation", read_json_string));
    card.target_phase = TRY(record.or_default("targetPhase", ReadOptionalI64{}, std::nullopt));
    card.summary = TRY(record.or_default("summary", read_json_string, std::string()));
    card.evidence_for = TRY(record.or_default("evidenceFor", read_strings, {}));
    card.evidence_against = TRY(record.or_default("evidenceAgainst", read_strings, {}));
    card.open_risks = TRY(record.or_default("openRisks", read_strings, {}));
    TRY(record.finish());
    return card;
  }
  if (!value.is_object()) return std::unexpected(invalid_type_error(value, "struct GateScorecard"));
  auto recommendation = TRY(member(value, "recommendation", read_json_string));
  if (!recommendation) return std::unexpected(missing_field_error("recommendation"));
  card.recommendation = std::move(*recommendation);
  // Two layers of optional meet here: the outer is empty when the key is absent, the inner when
  // its value is null. value_or flattens both to no target phase.
  card.target_phase = TRY(aliased_member(value, "targetPhase", "target_phase", ReadOptionalI64{}))
                          .value_or(std::nullopt);
  card.summary = TRY(member(value, "summary", read_json_string)).value_or("");
  card.evidence_for = TRY(aliased_member(value, "evidenceFor", "evidence_for", read_strings))
                          .value_or(std::vector<std::string>{});
  card.evidence_against =
      TRY(aliased_member(value, "evidenceAgainst", "evidence_against", read_strings))
          .value_or(std::vector<std::string>{});
  card.open_risks = TRY(aliased_member(value, "openRisks", "open_risks", read_strings))
                        .value_or(std::vector<std::string>{});
  return card;
}

void drop_blank_entries(std::vector<std::string>& entries) {
  std::erase_if(entries, [](const std::string& entry) { return is_blank(entry); });
}

}  // namespace

const Regex& evidence_block_pattern() {
  // Compiled once, on the first call. The lazy group stops at the nearest closing fence, so two
  // blocks in a reply stay two matches, and the dot has to match line breaks because the JSON may
  // span lines. The tag must follow the backticks directly.
  static const Regex pattern =
      *Regex::compile(R"(```evidence-json\s*(.*?)\s*```)", {.dot_matches_new_line = true});
  return pattern;
}

const Regex& scorecard_block_pattern() {
  static const Regex pattern =
      *Regex::compile(R"(```gate-scorecard\s*(.*?)\s*```)", {.dot_matches_new_line = true});
  return pattern;
}

EvidenceBlocks parse_machine_blocks(std::string_view text) {
  EvidenceBlocks blocks;
  auto matches = evidence_block_pattern().find_all(text);
  // A search that fails is treated like a reply without blocks.
  if (!matches) return blocks;
  for (const RegexMatch& match : *matches) {
    auto payload = read_payload(match.group(text, 1).value_or(""));
    if (!payload) continue;
    // Counted before the check for an empty payload, so a block that loses all its rows still adds
    // to `dropped`. With one blank statement in a first block, and a blank and a good one in a
    // second, the result is one payload and 2 dropped.
    blocks.dropped += drop_unaccepted(payload->evidence) + drop_unaccepted(payload->assumptions) +
                      drop_unaccepted(payload->experiments);
    if (payload->evidence.empty() && payload->assumptions.empty() && payload->experiments.empty())
      continue;
    blocks.payloads.push_back(std::move(*payload));
  }
  return blocks;
}

std::optional<agent::GateScorecard> read_gate_scorecard(std::string_view content) {
  auto value = parse_json_strict(content);
  if (!value) return std::nullopt;
  auto card = read_scorecard_object(*value);
  // The recommendation is compared as written, before any tidying, so "Advance" or " advance" is
  // refused.
  if (!card || !is_one_of(kRecommendations, card->recommendation)) return std::nullopt;
  // The summary is trimmed, but list entries are only removed when blank: from "  " and " kept "
  // the second stays with its spaces.
  card->summary = std::string(trim(card->summary));
  drop_blank_entries(card->evidence_for);
  drop_blank_entries(card->evidence_against);
  drop_blank_entries(card->open_risks);
  return std::move(*card);
}

std::optional<agent::GateScorecard> last_gate_scorecard(std::string_view text) {
  std::optional<agent::GateScorecard> last;
  auto matches = scorecard_block_pattern().find_all(text);
  if (!matches) return last;
  for (const RegexMatch& match : *matches) {
    // Only a scorecard that reads replaces the previous one, so a broken final block does not hide
    // a good one before it.
    if (auto card = read_gate_scorecard(match.group(text, 1).value_or(""))) last = std::move(card);
  }
  return last;
}

}  // namespace vorlik::agent::orchestrator
