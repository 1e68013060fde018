/*
 * Feeds small replies to the block parsers and checks what is kept, dropped or refused. Helpers
 * wrap JSON in a fence with the right tag, so that most cases show just their content. The
 * evidence tests compare counts in a table first and then the rows themselves with their defaults.
 * The scorecard tests cover reading a single block's content, then the choice among several
 * blocks.
 */
#include "agent/venture/founder_blocks.hpp"

#include <gtest/gtest.h>

namespace vorlik::agent::orchestrator {
namespace {

std::string block(std::string_view tag, std::string_view content) {
  return "```" + std::string(tag) + "\n" + std::string(content) + "\n```";
}

std::string evidence(std::string_view content) {
  return block("evidence-json", content);
}

// A row that passes each check, used where a case needs something to be kept.
constexpr std::string_view kRow =
    R"({"claim":"Teams lose a day a week","source_type":"interview","source":"Call 3","confidence":"high"})";

// `payloads` and `dropped` are the expected counts. 0 and 0 means the block was absent, unreadable
// or without rows; 0 and 1 means it was read but its only row failed.
struct BlockCase {
  std::string name;
  std::string reply;
  std::size_t payloads;
  std::size_t dropped;
};

TEST(EvidenceBlocks, ReadsWhatPassesAndSkipsWhatDoesNot) {
  const std::string one = R"({"evidence":[)" + std::string(kRow) + "]}";
  // The pairs of counts tell the two failures apart: a missing confidence gives 0 and 0 because
  // the block does not read, an unknown one gives a dropped row. In the "experiments" case the
  // update by id stays, while the blank threshold, the completed test without a result and the
  // status "done" go, hence 1 and 3.
  const std::vector<BlockCase> cases = {
      {"no block", "Just prose.", 0, 0},
      {"tag then JSON on one line", "```evidence-json" + one + "```", 1, 0},
      {"space before the tag", "``` evidence-json\n" + one + "\n```", 0, 0},
      {"two blocks", "a " + evidence(one) + " b " + evidence(one), 2, 0},
      {"broken JSON", evidence("{\"evidence\": [}"), 0, 0},
      {"text after the document", evidence(one + " extra"), 0, 0},
      {"a key given twice", evidence(R"({"evidence":[],"evidence":[])"), 0, 0},
      {"null list", evidence(R"({"evidence":null})"), 0, 0},
      {"required key missing rejects the block",
       evidence(R"({"evidence":[{"claim":"c","source_type":"web","source":"s"}]})"), 0, 0},
      {"unknown key and empty list", evidence(R"({"evidence":[],"notes":"x"})"), 0, 0},
      {"capital source type is dropped",
       evidence(
           R"({"evidence":[{"claim":"c","source_type":"Web","source":"s","confidence":"low"}]})"),
       0, 1},
      {"unknown confidence is dropped, the good row stays",
       evidence(
           R"({"evidence":[{"claim":"c","source_type":"web","source":"s","confidence":"sure"},)" +
           std::string(kRow) + "]}"),
       1, 1},
      {"blank claim is dropped",
       evidence(
           R"({"evidence":[{"claim":"  ","source_type":"web","source":"s","confidence":"low"}]})"),
       0, 1},
      {"row as an array of its fields", evidence(R"({"evidence":[["c","web","s",null,"low"]]})"), 1,
       0},
      {"assumption statuses",
       evidence(
           R"({"assumptions":[{"statement":"a","status":null},{"statement":"b","status":"Untested"}]})"),
       1, 1},
      {"null risk rank rejects the block",
       evidence(R"({"assumptions":[{"statement":"a","risk_rank":null}]})"), 0, 0},
      {"experiments",
       evidence(
           R"({"experiments":[{"id":"exp_1","status":"running"},{"decided_threshold":"  "},)"
           R"({"decided_threshold":"10 sign-ups","status":"completed"},{"decided_threshold":"t","status":"done"}]})"),
       1, 3},
      {"dropped rows of two blocks add up",
       evidence(R"({"assumptions":[{"statement":""}]})") +
           evidence(R"({"assumptions":[{"statement":" "},{"statement":"kept"}]})"),
       1, 2},
  };
  for (const auto& c : cases) {
    const EvidenceBlocks blocks = parse_machine_blocks(c.reply);
    // EXPECT rather than ASSERT, with the case name attached, so one run reports every failing row
    // of the table.
    EXPECT_EQ(blocks.payloads.size(), c.payloads) << c.name;
    EXPECT_EQ(blocks.dropped, c.dropped) << c.name;
  }
}

// Blankness is tested on a trimmed copy, so the claim " c " keeps its spaces. A null date compares
// equal to one never set.
TEST(EvidenceBlocks, KeepsRowsAsWrittenWithTheirDefaults) {
  const auto blocks = parse_machine_blocks(evidence(
      R"({"evidence":[{"claim":" c ","source_type":"web","source":"s","date":null,"confidence":"low"}],)"
      R"("assumptions":[{"statement":"a"}],"experiments":[{"decided_threshold":"t"}]})"));
  // Stops the test here on a wrong count, since indexing an empty vector below would be undefined.
  ASSERT_EQ(blocks.payloads.size(), 1u);
  const EvidencePayload& payload = blocks.payloads[0];
  EXPECT_EQ(
      payload.evidence[0],
      (EvidenceInput{.claim = " c ", .source_type = "web", .source = "s", .confidence = "low"}));
  EXPECT_EQ(payload.assumptions[0], (AssumptionInput{.statement = "a"}));
  EXPECT_EQ(payload.experiments[0], (ExperimentInput{.decided_threshold = "t"}));
}

TEST(GateScorecards, AcceptOnlyTheSixWordsAndNormalise) {
  EXPECT_EQ(read_gate_scorecard(R"({"recommendation":"Advance"})"), std::nullopt);
  EXPECT_EQ(read_gate_scorecard(R"({"summary":"no recommendation"})"), std::nullopt);
  // Both spellings of one key are refused although their values agree.
  EXPECT_EQ(
      read_gate_scorecard(R"({"recommendation":"loop_back","target_phase":2,"targetPhase":2})"),
      std::nullopt);
  // A list may be absent but not null; only the target phase accepts null.
  EXPECT_EQ(read_gate_scorecard(R"({"recommendation":"kill","open_risks":null})"), std::nullopt);
  // Mixes the spellings across different keys, which is allowed, and shows the summary trimmed,
  // the blank entry removed and " kept " left as written.
  EXPECT_EQ(
      read_gate_scorecard(R"({"recommendation":"loop_back","target_phase":2,"summary":"  Back. ",)"
                          R"("evidence_for":["  "," kept "],"openRisks":["r"]})"),
      (agent::GateScorecard{.recommendation = "loop_back",
                            .target_phase = 2,
                            .summary = "Back.",
                            .evidence_for = {" kept "},
                            .open_risks = {"r"}}));
  // The array form, with null standing for no target phase and the three lists left out.
  EXPECT_EQ(read_gate_scorecard(R"(["build", null, "Go."])"),
            (agent::GateScorecard{.recommendation = "build", .summary = "Go."}));
}

TEST(GateScorecards, TheLastReadableBlockOfAReplyWins) {
  // Three blocks: two that read and a last one refused for its capital letter. The answer is
  // therefore the second, neither the first nor the last.
  const std::string reply = block("gate-scorecard", R"({"recommendation":"pivot"})") +
                            block("gate-scorecard", R"({"recommendation":"advance"})") +
                            block("gate-scorecard", R"({"recommendation":"Kill"})");
  EXPECT_EQ(last_gate_scorecard(reply)->recommendation, "advance");
  EXPECT_EQ(last_gate_scorecard("no blocks"), std::nullopt);
}

}  // namespace
}  // namespace vorlik::agent::orchestrator
