/*
 * Runs founder outputs through the real parser and an in-memory database, then checks the stored
 * rows, the step logs and the parked scorecards. Most cases go through `apply`, which feeds
 * hand-written step texts to `apply_founder_outputs` for venture "v1"; slot syncing and child runs
 * are called directly. The steps and the pending scorecards belong to the fixture and carry over
 * between calls within one test, which is how a second run is seen to refresh or replace what the
 * first one left.
 */
#include "agent/venture/founder_outputs.hpp"

#include <gtest/gtest.h>

#include "db/open.hpp"
#include "db/repos/assumptions.hpp"
#include "db/repos/evidence.hpp"
#include "db/repos/experiments.hpp"
#include "db/repos/venture_state.hpp"
#include "db/test_support.hpp"

namespace vorlik::agent::orchestrator {
namespace {

using db::testing::integer;
using db::testing::texts;

// Venture "v1" with two runs of its thread; venture "v2" owns artifact "art_far".
constexpr std::string_view kFixture = R"(
INSERT INTO projects (id, name, kind) VALUES ('v1', 'V', 'venture'), ('v2', 'W', 'venture');
INSERT INTO threads (id, project_id, title) VALUES ('t1', 'v1', 'T');
INSERT INTO agent_runs (id, thread_id, status, state) VALUES
  ('run_1', 't1', 'running', '{}'), ('run_2', 't1', 'running', '{}');
INSERT INTO artifacts (id, project_id, kind, slug, title) VALUES
  ('art_prd', 'v1', 'prd', 'product-requirements-document', 'PRD'),
  ('art_spec', 'v1', 'spec', 'product-requirements-document', 'Not the PRD'),
  ('art_far', 'v2', 'plan', 'elsewhere', 'Far');
)";

// Prose comes before the fence, so each use also shows that the block is found inside ordinary
// text. The content goes in unchanged, which lets tests pass invalid rows.
std::string evidence_block(std::string_view content) {
  return "Brief.\n```evidence-json\n" + std::string(content) + "\n```";
}

class FounderOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test opens its own database, so triggers and rows made by one do not reach the next.
    auto opened = db::open_memory_database();
    ASSERT_TRUE(opened);
    db_ = *opened;
    db::testing::execute(*db_, kFixture);
  }

  // Returns the failure text, or nullopt when the store held up; refused and dropped rows show
  // only in `steps_`.
  std::optional<std::string> apply(std::string_view run, std::vector<StepOutput> outputs) {
    return apply_founder_outputs(*db_, "v1", run, outputs, steps_, pending_);
  }

  std::shared_ptr<db::Db> db_;
  // Outputs under any other id, such as "gone" or "a", are processed too but have no log to write
  // to.
  std::vector<records::RunStep> steps_{records::RunStep{.id = "founder"},
                                       records::RunStep{.id = "other"}};
  agent::PendingScorecards pending_;
};

// The second run reports the same claim and source without the padding and with another source
// type, and still lands on the same row. The first assumption comes back with a new rank but no
// status.
TEST_F(FounderOutputs, LaterReportsRefreshTheSameEvidenceAndAssumptions) {
  ASSERT_EQ(apply("run_1", {{"founder", evidence_block(R"({
    "evidence":[{"claim":" Ops teams re-key orders ","source_type":"interview","source":"Call 1",
                 "date":"2026-01-02","confidence":"low","supports":["a"]}],
    "assumptions":[{"statement":" Buyers pay monthly ","status":"validated","risk_rank":1},
                   {"statement":"Ops owns the budget"}]})")}}),
            std::nullopt);
  ASSERT_EQ(apply("run_2", {{"founder", evidence_block(R"({
    "evidence":[{"claim":"Ops teams re-key orders","source_type":"web","source":"Call 1",
                 "confidence":"high","relevance":"core","contradicts":["b"]}],
    "assumptions":[{"statement":"Buyers pay monthly","risk_rank":5}]})")}}),
            std::nullopt);

  const auto evidence = *db::list_evidence_rows(*db_, "v1");
  ASSERT_EQ(evidence.size(), 1u);
  EXPECT_EQ(evidence[0].claim, "Ops teams re-key orders");
  EXPECT_EQ(evidence[0].run_id, "run_2");
  EXPECT_EQ(evidence[0].source_type, "web");
  EXPECT_EQ(evidence[0].confidence, "high");
  // The second report had no date, so the first one stays.
  EXPECT_EQ(evidence[0].date, "2026-01-02");
  // Lists behave differently from the date: the second report gave no `supports`, and the earlier
  // "a" is gone.
  EXPECT_EQ(evidence[0].supports, std::vector<std::string>{});
  EXPECT_EQ(evidence[0].contradicts, std::vector<std::string>{"b"});

  const auto assumptions = *db::list_assumption_rows(*db_, "v1");
  ASSERT_EQ(assumptions.size(), 2u);
  EXPECT_EQ(assumptions[0].statement, "Buyers pay monthly");
  // Status survives from the first run while the rank moves from 1 to 5.
  EXPECT_EQ(assumptions[0].status, "validated");
  EXPECT_EQ(assumptions[0].risk_rank, 5);
  EXPECT_EQ(assumptions[0].source_run_id, "run_2");
  EXPECT_EQ(assumptions[1].status, "untested");
}

// The block is applied twice and must leave three experiments, not six. Its assumptions are stored
// first, so " Spaced " and "Exact" can be linked within the same block.
TEST_F(FounderOutputs, ExperimentsAreCreatedOnceLinkedByTrimmedStatementAndUpdatedById) {
  const std::string block = evidence_block(R"({
    "assumptions":[{"statement":" Spaced "},{"statement":"Exact"}],
    "experiments":[{"assumption":" Spaced ","decided_threshold":"5 replies"},
                   {"assumption":"Exact","decided_threshold":" 10 sign-ups ",
                    "status":"completed","result":" 12 signed up "},
                   {"assumption":"Never stated","decided_threshold":"7 calls"}]})");
  ASSERT_EQ(apply("run_1", {{"founder", block}}), std::nullopt);
  ASSERT_EQ(apply("run_2", {{"founder", block}}), std::nullopt);
  // The left join keeps the experiment whose assumption was never stated and shows it as "-".
  // Thresholds sort as text, which puts "10 sign-ups" before "5 replies".
  EXPECT_EQ(texts(*db_,
                  "SELECT coalesce(a.statement, '-') || '|' || e.decided_threshold || '|' || "
                  "e.status || '|' || e.result FROM experiments e LEFT JOIN assumptions a "
                  "ON a.id = e.assumption_id ORDER BY e.decided_threshold"),
            (std::vector<std::string>{"Exact|10 sign-ups|completed|12 signed up",
                                      "Spaced|5 replies|planned|", "-|7 calls|planned|"}));

  const std::string id =
      texts(*db_, "SELECT id FROM experiments WHERE decided_threshold = '5 replies'")[0];
  // Two updates by id, one of them for an id that does not exist. The unknown one must neither end
  // the run nor add a row, so exactly one experiment is running afterwards.
  ASSERT_EQ(
      apply("run_2", {{"founder", evidence_block(R"({"experiments":[{"id":")" + id +
                                                 R"(","status":"running"},)"
                                                 R"({"id":"exp_unknown","status":"running"}]})")}}),
      std::nullopt);
  EXPECT_EQ(integer(*db_, "SELECT count(*) FROM experiments WHERE status = 'running'"), 1);
}

// The refused experiment sits between an assumption and another experiment, so both "kept" and
// "after" being stored shows that only the one row is skipped.
TEST_F(FounderOutputs, ARowTheVentureRefusesIsLeftOutAndToldOnItsStep) {
  const auto failure = apply(
      "run_1", {{"founder", evidence_block(R"({"assumptions":[{"statement":"kept"}],
          "experiments":[{"design_artifact_id":"art_far","decided_threshold":"far"},
                         {"decided_threshold":"after"}]})") +
                                "\n```gate-scorecard\n{\"recommendation\":\"advance\"}\n```"}});
  EXPECT_EQ(failure, std::nullopt);
  EXPECT_EQ(integer(*db_, "SELECT count(*) FROM assumptions WHERE statement = 'kept'"), 1);
  EXPECT_EQ(texts(*db_, "SELECT decided_threshold FROM experiments"),
            std::vector<std::string>{"after"});
  EXPECT_EQ(steps_[0].logs,
            std::vector<std::string>{
                "⚠ Could not persist evidence: Design artifact does not belong to this venture"});
  EXPECT_TRUE(steps_[1].logs.empty());
  // No state row was inserted, so the card waits under phase 0.
  EXPECT_EQ(pending_.store->entries.at({"v1", 0}).recommendation, "advance");
}

// The trigger makes every experiment insert fail as a store error instead of a refusal. "kept" was
// written before it and stays, "later" belongs to the next output and is not stored, yet that
// output's scorecard is still parked.
TEST_F(FounderOutputs, AStoreFailureEndsTheStoringKeepsEarlierRowsAndStillParksTheScorecard) {
  db::testing::execute(*db_,
                       "CREATE TRIGGER frozen BEFORE INSERT ON experiments BEGIN "
                       "SELECT RAISE(ABORT, 'experiments are frozen'); END");
  const auto failure =
      apply("run_1", {{"founder", evidence_block(R"({"assumptions":[{"statement":"kept"}],
          "experiments":[{"decided_threshold":"t"}]})")},
                      {"other", evidence_block(R"({"assumptions":[{"statement":"later"}]})") +
                                    "\n```gate-scorecard\n{\"recommendation\":\"advance\"}\n```"}});
  EXPECT_EQ(failure, "Failed to persist founder evidence: Database error: experiments are frozen");
  EXPECT_EQ(texts(*db_, "SELECT statement FROM assumptions"), std::vector<std::string>{"kept"});
  // A store failure travels in the return value alone; the step's log gets no line for it.
  EXPECT_TRUE(steps_[0].logs.empty());
  EXPECT_EQ(pending_.store->entries.at({"v1", 0}).recommendation, "advance");
}

// Two of the three rows are invalid: the empty statement and the status "Untested", whose capital
// letter is not accepted. The output for "gone" also drops a row, but with no such step its note
// must not land on another one.
TEST_F(FounderOutputs, DroppedRowsAreLoggedOnTheirStep) {
  ASSERT_EQ(apply("run_1", {{"founder", evidence_block(R"({"assumptions":[
                               {"statement":""},{"statement":"x","status":"Untested"},
                               {"statement":"ok"}]})")},
                            {"gone", evidence_block(R"({"assumptions":[{"statement":""}]})")}}),
            std::nullopt);
  EXPECT_EQ(steps_[0].logs,
            std::vector<std::string>{"⚠ Dropped 2 invalid evidence row(s) from structured output"});
  EXPECT_TRUE(steps_[1].logs.empty());
}

TEST_F(FounderOutputs, TheLastOutputWithAScorecardIsParkedUnderTheCurrentPhase) {
  db::testing::execute(*db_,
                       "INSERT INTO venture_state (project_id, current_phase) VALUES ('v1', 3)");
  const auto card = [](std::string_view word) {
    return "```gate-scorecard\n{\"recommendation\":\"" + std::string(word) + "\"}\n```";
  };
  // Searching from the end, "Kill" with a capital is unreadable and "none" holds no card, so the
  // first output's "pivot" is the one parked.
  ASSERT_EQ(apply("run_1", {{"a", card("pivot")}, {"b", "none"}, {"c", card("Kill")}}),
            std::nullopt);
  EXPECT_EQ(pending_.store->entries.at({"v1", 3}).recommendation, "pivot");
  // The last output now holds two cards back to back, and the later one, "kill", wins over both
  // "build" and the earlier output.
  ASSERT_EQ(apply("run_2", {{"a", card("pivot")}, {"c", card("build") + card("kill")}}),
            std::nullopt);
  // Entries are keyed by venture and phase, so the second run replaces the first one's card
  // instead of adding another.
  EXPECT_EQ(pending_.store->entries.size(), 1u);
  EXPECT_EQ(pending_.store->entries.at({"v1", 3}).recommendation, "kill");
}

TEST_F(FounderOutputs, CanonicalSlotsFollowKindAndSlug) {
  // The fixture has a "spec" artifact under this very slug, so only the comparison of kinds keeps
  // it out of the `prd` slot.
  ASSERT_EQ(sync_canonical_slots(*db_, "v1", {{"spec", "product-requirements-document"}}),
            std::nullopt);
  EXPECT_EQ(db::ensure_venture_state(*db_, "v1")->prd, std::nullopt);
  // The idea brief is listed as written but has no artifact row. Its slot stays empty and the call
  // still succeeds, with the PRD linked.
  ASSERT_EQ(sync_canonical_slots(
                *db_, "v1", {{"prd", "product-requirements-document"}, {"brief", "idea-brief"}}),
            std::nullopt);
  const auto state = *db::ensure_venture_state(*db_, "v1");
  EXPECT_EQ(state.prd, "art_prd");
  EXPECT_EQ(state.idea_brief, std::nullopt);
}

TEST_F(FounderOutputs, ChildRunsOfFounderRolesInVenturesStoreTheirEvidence) {
  const std::string output = evidence_block(R"({"assumptions":[{"statement":"from child"}]})");
  std::vector<records::RunStep> steps{records::RunStep{.id = "sub"}};
  // The first two calls each miss one condition: "coder" is not a founder role, and the second run
  // ended in "error". The third differs from them only in meeting both.
  persist_child_outputs(*db_, {"run_1", "done", "coder", output, "v1"}, steps);
  persist_child_outputs(*db_, {"run_1", "error", "icp-agent", output, "v1"}, steps);
  EXPECT_EQ(integer(*db_, "SELECT count(*) FROM assumptions"), 0);
  persist_child_outputs(*db_, {"run_1", "done", "icp-agent", output, "v1"}, steps);
  EXPECT_EQ(integer(*db_, "SELECT count(*) FROM assumptions WHERE source_run_id = 'run_1'"), 1);
  EXPECT_TRUE(steps[0].logs.empty());

  // Rows the reader dropped go unmentioned; a refused row is told and the rest still stored.
  persist_child_outputs(
      *db_,
      {"run_1", "done", "icp-agent",
       evidence_block(R"({"assumptions":[{"statement":" "}],)"
                      R"("experiments":[{"design_artifact_id":"art_far","decided_threshold":"t"},)"
                      R"({"decided_threshold":"after"}]})"),
       "v1"},
      steps);
  // Comparing the whole log proves that the dropped blank statement left no line, only the refused
  // experiment.
  EXPECT_EQ(steps[0].logs,
            std::vector<std::string>{
                "⚠ Could not persist evidence: Design artifact does not belong to this venture"});
  EXPECT_EQ(texts(*db_, "SELECT decided_threshold FROM experiments"),
            std::vector<std::string>{"after"});

  db::testing::execute(*db_,
                       "CREATE TRIGGER frozen BEFORE INSERT ON experiments BEGIN "
                       "SELECT RAISE(ABORT, 'experiments are frozen'); END");
  // Emptied so the next check sees only the line this failure adds.
  steps[0].logs.clear();
  persist_child_outputs(*db_,
                        {"run_1", "done", "icp-agent",
                         evidence_block(R"({"experiments":[{"decided_threshold":"x"}]})"), "v1"},
                        steps);
  // A child has no failure text to return, so the store's message goes to its step log, without
  // the "Failed to persist founder evidence" prefix that `apply_founder_outputs` adds.
  EXPECT_EQ(steps[0].logs,
            std::vector<std::string>{
                "⚠ Could not persist evidence: Database error: experiments are frozen"});
}

}  // namespace
}  // namespace vorlik::agent::orchestrator
