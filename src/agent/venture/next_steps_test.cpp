/*
 * Checks the suggested steps, their wording and their order on ventures built in memory. Each test
 * on the step list starts from an empty Venture, fills only the fields it needs and may change
 * them and ask again, because steps() and kinds() rebuild the list on every call. The empty
 * venture yields a lone checkpoint, the baseline against which added steps show up.
 */
#include "agent/venture/next_steps.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlik::agent::orchestrator {
namespace {

// Holds the six inputs of build_next_steps; a list left alone means that nothing of that sort is
// recorded.
struct Venture {
  db::VentureState state;
  std::vector<db::Assumption> assumptions;
  std::vector<db::Experiment> experiments;
  std::vector<db::VentureDocument> documents;
  std::vector<db::Evidence> evidence;
  std::vector<db::PhaseGate> gates;

  std::vector<NextStep> steps() const {
    return build_next_steps(state, assumptions, experiments, documents, evidence, gates);
  }
  // Reduces the steps to their kinds, for tests where presence and order matter and the wording
  // does not.
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const NextStep& step : steps()) out.push_back(step.kind);
    return out;
  }
};

// The status defaults to "untested" because test_step considers no other.
db::Assumption assumption(std::string statement, std::int64_t rank,
                          std::string status = "untested") {
  return {.statement = std::move(statement), .status = std::move(status), .risk_rank = rank};
}

db::Evidence evidence(std::string source_type, std::string source) {
  return {.source_type = std::move(source_type), .source = std::move(source)};
}

TEST(NextSteps, ANewVentureIsAskedForItsFirstCheckpoint) {
  const auto steps = Venture{}.steps();
  // An ASSERT, not an EXPECT, so that a wrong size ends the test before steps[0] is read.
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].kind, "checkpoint");
  EXPECT_EQ(steps[0].label, "Take the checkpoint for \u201CWhat are we working with?\u201D");
  EXPECT_EQ(steps[0].detail,
            "The pieces are in place \u2014 review the scorecard and record your call.");
  EXPECT_EQ(steps[0].prefill,
            "Give me an honest checkpoint on 'What are we working with?'. What do we know, what's "
            "still shaky, and what would you do? The final call is mine.");
}

TEST(NextSteps, AnUnfinishedPhaseNamesWhatIsMissing) {
  Venture venture;
  venture.state.current_phase = 2;
  auto steps = venture.steps();
  EXPECT_EQ(steps[0].kind, "work");
  EXPECT_EQ(steps[0].label, "Work on: Who has this problem?");
  EXPECT_EQ(steps[0].detail, "Still needed: a problem write-up, an ICP.");
  EXPECT_EQ(steps[0].prefill,
            "Let's work on: Who has this problem?. What's the most useful thing to do here right "
            "now?");

  venture.state.current_phase = 5;
  // A running experiment does not count as completed, and the checklist names no missing piece
  // here, so the general sentence is expected. Adding one completed experiment then turns the step
  // into a checkpoint.
  venture.experiments = {{.status = "running"}};
  EXPECT_EQ(venture.steps()[0].detail,
            "Run at least one experiment to completion so we have real learnings.");
  venture.experiments.push_back({.status = "completed"});
  EXPECT_EQ(venture.steps()[0].label, "Take the checkpoint for \u201CWhat did we learn?\u201D");
}

TEST(NextSteps, OnlyTheFirstUntestedAssumptionAboveRiskSixIsTested) {
  Venture venture;
  // The 9 has the highest rank but is already being tested, and the 8 outranks the 7 but comes
  // later, so only taking the first fitting row gives "risky".
  venture.assumptions = {assumption("proven", 9, "testing"), assumption("risky", 7),
                         assumption("riskier later", 8)};
  const auto steps = venture.steps();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1].kind, "test");
  EXPECT_EQ(steps[1].label, "Design a cheap test for: risky");
  EXPECT_EQ(steps[1].detail,
            "Risk 7/10 and still untested \u2014 a quick test de-risks the venture.");
  EXPECT_EQ(steps[1].prefill,
            "Design a cheap, fast test for this assumption: \"risky\". Give me a clear pass/fail "
            "threshold before we spend real effort.");

  // Rank 6 sits exactly on the limit, which is exclusive, so no test step appears.
  venture.assumptions = {assumption("fine", 6)};
  EXPECT_EQ(venture.kinds(), std::vector<std::string>{"checkpoint"});
}

TEST(NextSteps, TheNewestDocumentNoLocalEvidenceNamesIsMined) {
  Venture venture;
  venture.documents = {{.title = "Pricing Survey"}, {.title = "Interview Notes"}};
  // The web row names the first document but is of the wrong source type, so that document stays
  // uncovered. The local row covers "Interview Notes" despite its different case and the path
  // around it.
  venture.evidence = {evidence("web", "pricing survey"),
                      evidence("local_document", "interviews/INTERVIEW notes.md")};
  auto steps = venture.steps();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1].label, "Mine Pricing Survey for learnings");
  EXPECT_EQ(steps[1].prefill,
            "Mine the document \"Pricing Survey\" for learnings \u2014 pull out concrete claims, "
            "evidence, and any assumptions it supports or challenges.");

  // With this row both documents are covered, and the mine step disappears.
  venture.evidence.push_back(evidence("local_document", "Pricing survey.pdf"));
  EXPECT_EQ(venture.kinds(), std::vector<std::string>{"checkpoint"});
  // An empty title is inside every source.
  venture.documents = {{.title = ""}};
  // The local rows left from above are what cover the untitled document; with no evidence it would
  // be offered for mining.
  EXPECT_EQ(venture.kinds(), std::vector<std::string>{"checkpoint"});
}

TEST(NextSteps, TheBuildStepFollowsOnlyTheNewestGateAndIsDroppedFourth) {
  Venture venture;
  // Gates are given newest first, so "kill" is the current decision and the older "build" is
  // ignored.
  venture.gates = {{.verdict = "kill"}, {.verdict = "build"}};
  EXPECT_EQ(venture.kinds(), std::vector<std::string>{"checkpoint"});
  venture.gates = {{.verdict = "build"}};
  EXPECT_EQ(venture.kinds(), (std::vector<std::string>{"checkpoint", "build"}));
  EXPECT_EQ(venture.steps()[1].label, "Start the build handoff");

  // The gate still says build, but the checkpoint, test and mine steps already fill the three
  // places.
  venture.assumptions = {assumption("risky", 9)};
  venture.documents = {{.title = "Deck"}};
  EXPECT_EQ(venture.kinds(), (std::vector<std::string>{"checkpoint", "test", "mine"}));
}

// Phase 8 is the table's own last entry, while 12 lies past its end and falls back to the same
// question.
TEST(NextSteps, PhaseQuestionsPastTheTableAskTheBuildGate) {
  EXPECT_EQ(phase_question(1), "What's the idea?");
  EXPECT_EQ(phase_question(8), "Build it \u2014 or not?");
  EXPECT_EQ(phase_question(12), "Build it \u2014 or not?");
}

}  // namespace
}  // namespace vorlik::agent::orchestrator
