/*
 * Tests the venture repositories against a fresh in-memory database: state slots, assumptions,
 * experiments, evidence, phase gates and documents. Most tests start from the rows that `ventures`
 * seeds for two projects, add their own by SQL where times or malformed values matter, and check
 * both the returned value and what the tables hold afterwards. The second project is there to show
 * that rows do not cross from one venture to another.
 */
#include <gtest/gtest.h>

#include "db/open.hpp"
#include "db/repos/assumptions.hpp"
#include "db/repos/evidence.hpp"
#include "db/repos/experiments.hpp"
#include "db/repos/phase_gates.hpp"
#include "db/repos/venture_documents.hpp"
#include "db/repos/venture_state.hpp"
#include "db/test_support.hpp"

namespace vorlik::db {
namespace {

// The assumptions are built for sorting: two share rank 2 with different times, and the lowest
// rank has the newest time. `asm_far` and `art_2` belong to `proj_2` and serve as foreign rows.
constexpr std::string_view kVentures = R"(
INSERT INTO projects (id, name, kind) VALUES ('proj_1', 'V', 'venture'), ('proj_2', 'W', 'venture');
INSERT INTO artifacts (id, project_id, kind, slug, title) VALUES
  ('art_1', 'proj_1', 'brief', 'idea', 'Idea'), ('art_2', 'proj_2', 'brief', 'idea', 'Idea');
INSERT INTO assumptions (id, project_id, statement, risk_rank, updated_at) VALUES
  ('asm_low', 'proj_1', 'low', 1, '2024-01-03T00:00:00.000Z'),
  ('asm_top', 'proj_1', 'top', 3, '2024-01-01T00:00:00.000Z'),
  ('asm_old', 'proj_1', 'old', 2, '2024-01-01T00:00:00.000Z'),
  ('asm_new', 'proj_1', 'new', 2, '2024-01-02T00:00:00.000Z'),
  ('asm_far', 'proj_2', 'far', 9, '2024-01-01T00:00:00.000Z');
)";

// Opens a new database per call, so no test sees rows written by another.
std::shared_ptr<Db> ventures() {
  auto db = open_memory_database();
  EXPECT_TRUE(db);
  testing::execute(**db, kVentures);
  return *db;
}

TEST(VentureStateRows, SlotUpdateAcceptsOnlyTheElevenNames) {
  auto db = ventures();
  // `current_phase` is a real column but not a slot. The third name would turn the statement into
  // two assignments, `idea_brief = 'x', icp = ?2`, if it reached the SQL.
  for (std::string_view bad : {"IDEA_BRIEF", "current_phase", "idea_brief = 'x', icp", ""}) {
    EXPECT_EQ(update_venture_state_slot(*db, "proj_1", bad, "art_1"),
              fail(400, "Invalid venture state slot"));
  }
  // No state row exists yet, which shows that the refusals came before `ensure_venture_state`
  // could insert one.
  EXPECT_EQ(testing::integer(*db, "SELECT count(*) FROM venture_state"), 0);

  auto state = update_venture_state_slot(*db, "proj_1", "feasibility_memo", "art_1");
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_EQ(state->current_phase, 0);
  EXPECT_EQ(state->feasibility_memo, "art_1");
  EXPECT_EQ(state->idea_brief, std::nullopt);

  // The slot name is valid but the artifact does not exist, so the foreign key refuses the write
  // and the slot keeps `art_1`.
  auto missing = update_venture_state_slot(*db, "proj_1", "feasibility_memo", "art_none");
  EXPECT_EQ(missing, fail(500, "Database error: FOREIGN KEY constraint failed"));
  EXPECT_EQ(ensure_venture_state(*db, "proj_1")->feasibility_memo, "art_1");
}

TEST(AssumptionRows, RiskOrderThenNewestUpdate) {
  auto db = ventures();
  auto assumptions = list_assumption_rows(*db, "proj_1");
  ASSERT_TRUE(assumptions);
  std::vector<std::string> ids;
  for (const auto& assumption : *assumptions) ids.push_back(assumption.id);
  // Rank 3 leads, the two of rank 2 follow with the newer first, and rank 1 is last despite the
  // newest time. `asm_far` has the highest rank of all but is in the other project.
  EXPECT_EQ(ids, (std::vector<std::string>{"asm_top", "asm_new", "asm_old", "asm_low"}));
  // The seed names no status, so this is the default.
  EXPECT_EQ((*assumptions)[0].status, "untested");

  // The next function takes a connection instead of a `Db`, so the test has to hold the lock
  // itself.
  auto lock = lock_db(*db);
  auto by_risk = list_assumption_ids_by_risk(lock.connection(), "proj_1");
  ASSERT_TRUE(by_risk);
  EXPECT_EQ(by_risk->front(), "asm_top");
  EXPECT_EQ(by_risk->size(), 4u);
}

TEST(ExperimentRows, OwnershipChecksIdempotentInsertAndPartialUpdate) {
  auto db = ventures();
  // Both references are foreign here, and the error names the assumption, so that check is
  // reported first. The next call leaves the assumption out to reach the artifact check.
  EXPECT_EQ(insert_experiment_row(*db, "proj_1", std::string("asm_far"), std::string("art_2"), "t"),
            fail(400, "Assumption does not belong to this venture"));
  EXPECT_EQ(insert_experiment_row(*db, "proj_1", std::nullopt, std::string("art_2"), "t"),
            fail(400, "Design artifact does not belong to this venture"));

  auto first = insert_experiment_row(*db, "proj_1", std::nullopt, std::nullopt, "10 signups");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->status, "planned");
  EXPECT_EQ(first->result, "");
  // Moves the row away from its initial status, so the repeated insert below can show that it
  // returns the stored row and does not reset it.
  ASSERT_TRUE(
      update_experiment_row(*db, "proj_1", first->id, std::string("running"), std::nullopt));
  auto again = insert_experiment_row(*db, "proj_1", std::nullopt, std::nullopt, "10 signups");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(again->status, "running");

  // With neither status nor result given, the update still finds the row and leaves the status
  // alone. The outer value means success, the inner one that a row matched.
  auto only_time = update_experiment_row(*db, "proj_1", first->id, std::nullopt, std::nullopt);
  ASSERT_TRUE(only_time && *only_time);
  EXPECT_EQ((*only_time)->status, "running");
  // The experiment exists but under `proj_1`; asked for through `proj_2` it is none, not an error.
  EXPECT_EQ(testing::ok(update_experiment_row(*db, "proj_2", first->id, std::string("completed"),
                                              std::nullopt)),
            std::nullopt);

  // Pushes the first experiment far into the past. Otherwise both could carry the same time, and
  // the order checked below would not be certain.
  testing::execute(*db, "UPDATE experiments SET updated_at = '2000-01-01T00:00:00.000Z'");
  auto second =
      insert_experiment_row(*db, "proj_1", std::string("asm_top"), std::string("art_1"), "t");
  ASSERT_TRUE(second) << second.error().message;
  auto listed = list_experiment_rows(*db, "proj_1");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(listed->front().id, second->id);
}

TEST(EvidenceAndGateRows, JsonColumnsFallBackQuietly) {
  auto db = ventures();
  testing::execute(*db, R"(
PRAGMA ignore_check_constraints = ON;
INSERT INTO evidence (id, project_id, claim, source_type, source, confidence, supports, contradicts, created_at) VALUES
  ('ev_old', 'proj_1', 'c1', 'web', 's', 'low', '[1,2]', '["x"]', '2024-01-01T00:00:00.000Z'),
  ('ev_new', 'proj_1', 'c2', 'web', 's', 'high', 'not json', '["a","b"] ', '2024-01-02T00:00:00.000Z');
INSERT INTO phase_gates (id, project_id, phase, verdict, target_phase, rationale, evidence_snapshot, decided_at) VALUES
  ('gate_a', 'proj_1', 1, 'advance', NULL, 'r', 'garbage', '2024-01-01T00:00:00.000Z'),
  ('gate_b', 'proj_1', 1, 'pivot', 4, 'r', '[1]', '2024-01-01T00:00:00.000Z');
PRAGMA ignore_check_constraints = OFF;
)");
  auto evidence = list_evidence_rows(*db, "proj_1");
  ASSERT_TRUE(evidence) << evidence.error().message;
  ASSERT_EQ(evidence->size(), 2u);
  EXPECT_EQ((*evidence)[0].id, "ev_new");
  // Text that does not parse gives an empty list, and the row still reads. The trailing space
  // after `["a","b"]` does no harm.
  EXPECT_EQ((*evidence)[0].supports, std::vector<std::string>{});
  EXPECT_EQ((*evidence)[0].contradicts, (std::vector<std::string>{"a", "b"}));
  // `[1,2]` is valid JSON but holds no strings, so it also falls back to an empty list.
  EXPECT_EQ((*evidence)[1].supports, std::vector<std::string>{});
  EXPECT_EQ((*evidence)[1].contradicts, std::vector<std::string>{"x"});

  auto gates = list_phase_gate_rows(*db, "proj_1");
  ASSERT_TRUE(gates) << gates.error().message;
  ASSERT_EQ(gates->size(), 2u);
  // Both gates have the same time, so this order rests on the tie-break: `gate_b`, later by id and
  // by insertion, comes first.
  EXPECT_EQ((*gates)[0].id, "gate_b");
  EXPECT_EQ((*gates)[0].target_phase, 4);
  // Any valid JSON is kept as stored, even a plain array; the unreadable snapshot of `gate_a` is
  // replaced by an object with two empty lists.
  EXPECT_EQ((*gates)[0].evidence_snapshot, json::array({1}));
  EXPECT_EQ((*gates)[1].target_phase, std::nullopt);
  EXPECT_EQ(to_json_text((*gates)[1].evidence_snapshot), R"({"assumptions":[],"evidence":[]})");

  auto lock = lock_db(*db);
  auto missing = get_phase_gate_row(lock.connection(), "gate_none");
  // A missing gate is an error marked as "no row" here, not an empty optional as in the lookups
  // through `Db`.
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_no_row());
  EXPECT_EQ(get_phase_gate_row(lock.connection(), "gate_a")->verdict, "advance");
}

TEST(PhaseGateRows, DecisionSnapshotAndPhaseMoveAreOneTransaction) {
  auto db = ventures();
  // `ev_b` goes in before `ev_a` but is the later of the two, so the snapshot order expected below
  // cannot come from insertion order.
  testing::execute(*db, R"(
INSERT INTO evidence (id, project_id, claim, source_type, source, confidence, created_at) VALUES
  ('ev_b', 'proj_1', 'c2', 'web', 's', 'low', '2024-01-02T00:00:00.000Z'),
  ('ev_a', 'proj_1', 'c1', 'web', 's', 'low', '2024-01-01T00:00:00.000Z'),
  ('ev_far', 'proj_2', 'c1', 'web', 's', 'low', '2024-01-01T00:00:00.000Z');
)");
  // The target phase differs from the phase passed to `record_phase_gate`, so the test can tell
  // which of them the state takes on.
  const NewPhaseGate decision{.project_id = "proj_1",
                              .phase = 2,
                              .verdict = "pivot",
                              .target_phase = 1,
                              .rationale = "why",
                              .recommendation = " Keep going "};
  auto gate = record_phase_gate(*db, decision, 2);
  ASSERT_TRUE(gate) << gate.error().message;
  EXPECT_EQ(gate->target_phase, 1);
  EXPECT_EQ(gate->recommendation, " Keep going ");
  // The two assumptions of rank 2 have no order between them.
  const auto snapshot = testing::texts(*db, "SELECT evidence_snapshot FROM phase_gates");
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_TRUE(snapshot[0].starts_with(R"({"assumptions":["asm_top",)")) << snapshot[0];
  EXPECT_TRUE(snapshot[0].ends_with(R"("asm_low"],"evidence":["ev_a","ev_b"]})")) << snapshot[0];
  // The gate returned to the caller has to give the same JSON text as the column, key order
  // included.
  EXPECT_EQ(to_json_text(to_json_value(*gate)["evidenceSnapshot"]), snapshot[0]);
  const auto state = ensure_venture_state(*db, "proj_1");
  ASSERT_TRUE(state);
  // The state stands at 2, not at the target phase 1, and shares its time with the gate's
  // decision.
  EXPECT_EQ(state->current_phase, 2);
  EXPECT_EQ(state->updated_at, gate->decided_at);

  auto refused = record_phase_gate(
      *db, NewPhaseGate{.project_id = "proj_2", .verdict = "bogus", .rationale = "r"}, 5);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 500);
  // `proj_2` had no state row before, so a count of 0 shows that the refused decision left neither
  // a new row nor a phase move. The single gate counted next is the earlier, accepted one.
  EXPECT_EQ(testing::integer(*db, "SELECT count(*) FROM venture_state WHERE project_id='proj_2'"),
            0);
  EXPECT_EQ(testing::integer(*db, "SELECT count(*) FROM phase_gates"), 1);
}

TEST(ExperimentRows, CheckedUpdateSeesTheStoredRowAndWritesNothingWhenRefused) {
  auto db = ventures();
  auto experiment = insert_experiment_row(*db, "proj_1", std::nullopt, std::nullopt, "t");
  ASSERT_TRUE(experiment);
  // Judges the row as stored, not the values being written. The same callback therefore refuses
  // while the result is empty and agrees once one has been saved.
  const auto refuse = [](const Experiment& stored) -> Result<void> {
    if (stored.result.empty()) return fail(400, "needs a result");
    return {};
  };
  EXPECT_EQ(update_experiment_row_checked(*db, "proj_1", experiment->id, std::string("completed"),
                                          std::nullopt, refuse),
            fail(400, "needs a result"));
  EXPECT_EQ(testing::texts(*db, "SELECT status FROM experiments"),
            std::vector<std::string>{"planned"});
  // Through the wrong project the answer is none and not the callback's error, although the stored
  // result is still empty.
  EXPECT_EQ(testing::ok(update_experiment_row_checked(
                *db, "proj_2", experiment->id, std::string("completed"), std::nullopt, refuse)),
            std::nullopt);
  // Saves a result without touching the status, so the checked update that follows is accepted.
  ASSERT_TRUE(update_experiment_row(*db, "proj_1", experiment->id, std::nullopt, std::string("x")));
  auto done = update_experiment_row_checked(*db, "proj_1", experiment->id, std::string("completed"),
                                            std::nullopt, refuse);
  ASSERT_TRUE(done && *done);
  EXPECT_EQ((*done)->status, "completed");
  EXPECT_EQ((*done)->result, "x");
}

// The first title contains brackets and a dash like those of the line format, to show that nothing
// is escaped. The second is empty and leaves two spaces.
TEST(VentureDocuments, LinesAndCharacterBudget) {
  const std::vector<VentureDocument> documents = {
      {"doc_1", "proj_1", "A [b] \u2014 c", "/x/a.md", "notes", "t"},
      {"doc_2", "proj_1", "", "/y", "pdf", "t"}};
  EXPECT_EQ(
      venture_document_lines(documents),
      (std::vector<std::string>{"- A [b] \u2014 c [notes] \u2014 /x/a.md", "-  [pdf] \u2014 /y"}));

  // 45,000 - 44,990 leaves room for 10 of the 20 letters.
  const std::string almost(44'990, 'a');
  EXPECT_EQ(push_within_char_budget(almost, std::string(20, 'b')), almost + std::string(10, 'b'));
  // Exactly at the budget nothing more is added, not even part of the text.
  const std::string full(45'000, 'a');
  EXPECT_EQ(push_within_char_budget(full, "more"), full);
  // Characters outside the Basic Multilingual Plane count as one and are never split.
  const std::string emoji = "\U0001F600";
  std::string many_emoji;
  for (int i = 0; i < 20; ++i) many_emoji += emoji;
  // Room is left for 5 characters. An emoji takes 4 bytes in UTF-8, so 5 whole ones, 20 bytes, are
  // expected; counting bytes would have stopped after the first.
  const std::string built = push_within_char_budget(std::string(44'995, 'a'), many_emoji);
  EXPECT_EQ(built, std::string(44'995, 'a') + many_emoji.substr(0, 5 * emoji.size()));
}

TEST(VentureDocuments, ListNewestFirst) {
  auto db = ventures();
  // The older document is inserted first, so the expected order has to come from `added_at`.
  testing::execute(*db, R"(
INSERT INTO venture_documents (id, project_id, title, path, doc_type, added_at) VALUES
  ('doc_old', 'proj_1', 'Old', '/a', 'md', '2024-01-01T00:00:00.000Z'),
  ('doc_new', 'proj_1', 'New', '/b', 'md', '2024-02-01T00:00:00.000Z');
)");
  auto documents = list_venture_document_rows(*db, "proj_1");
  ASSERT_TRUE(documents);
  ASSERT_EQ(documents->size(), 2u);
  EXPECT_EQ((*documents)[0].id, "doc_new");
}

}  // namespace
}  // namespace vorlik::db
