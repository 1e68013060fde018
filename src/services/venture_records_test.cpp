/*
 * Checks the rules for gate decisions, assumption statuses and experiments against an in-memory
 * database with one venture in it. Refusals are compared by status and message, and accepted
 * changes by the row that comes back or by the venture's stored phase. Within the gate and
 * experiment tests the calls share one venture, so later expectations build on what earlier calls
 * stored.
 */
#include "services/venture_records.hpp"

#include <gtest/gtest.h>

#include "db/open.hpp"
#include "db/repos/projects.hpp"
#include "db/repos/venture_state.hpp"

namespace vorlik::services {
namespace {

// `venture` is inserted through `db`, so `db` has to be declared first. GoogleTest builds a new
// fixture, and with it a new database, for each test.
struct VentureRecords : ::testing::Test {
  std::shared_ptr<db::Db> db = db::open_memory_database().value();
  std::string venture =
      db::insert_project_row(*db, "Idea", std::nullopt, "", "venture", std::nullopt).value().id;

  // Read from the database on each call, so it shows the phase that was stored and not just the
  // one `phase_after` computed.
  std::int64_t current_phase() { return db::ensure_venture_state(*db, venture)->current_phase; }
};

TEST_F(VentureRecords, OnlyAVentureProjectPasses) {
  // An existing project of another kind, to tell the 400 for a wrong kind from the 404 for an
  // unknown id.
  auto code = db::insert_project_row(*db, "App", std::nullopt, "", "code", std::nullopt);
  ASSERT_TRUE(code);
  EXPECT_TRUE(require_venture_project(*db, venture));
  EXPECT_EQ(require_venture_project(*db, code->id),
            std::unexpected(AppError{400, "Project is not a venture"}));
  EXPECT_EQ(require_venture_project(*db, "proj_none"),
            std::unexpected(AppError{404, "Project not found"}));
}

TEST_F(VentureRecords, GateRulesAnswerInTheirOrder) {
  struct Case {
    GateDecision decision;
    std::string_view message;
  };
  // Several cases break more than one rule, and the message shows which is tested first. Phase 9
  // with "nope" and no rationale answers for the phase; "build" at phase 3 with target 12 and no
  // rationale answers for the verdict. Reordering the checks would break these.
  const Case cases[] = {
      {{.phase = 9, .verdict = "nope", .rationale = ""}, "Phase must be between 0 and 8"},
      {{.phase = -1, .verdict = "advance", .rationale = "r"}, "Phase must be between 0 and 8"},
      {{.phase = 3, .verdict = "Advance", .rationale = "r"}, "Invalid gate verdict"},
      {{.phase = 3, .verdict = " advance", .rationale = "r"}, "Invalid gate verdict"},
      {{.phase = 3, .verdict = "loop_back", .rationale = ""}, "Loop back requires a target phase"},
      {{.phase = 3, .verdict = "build", .target_phase = 12, .rationale = ""},
       "Build and validate verdicts are reserved for Phase 8"},
      {{.phase = 8, .verdict = "loop_back", .target_phase = 2, .rationale = "r"},
       "Phase 8 requires build, validate, pivot, or kill"},
      {{.phase = 8, .verdict = "advance", .rationale = "r"},
       "Phase 8 requires build, validate, pivot, or kill"},
      {{.phase = 3, .verdict = "loop_back", .target_phase = 9, .rationale = ""},
       "Target phase must be between 0 and 8"},
      {{.phase = 3, .verdict = "advance", .target_phase = 12, .rationale = "r"},
       "Target phase must be between 0 and 8"},
      {{.phase = 3, .verdict = "kill", .rationale = " \n\t "}, "Gate rationale is required"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_phase_gate(*db, venture, c.decision),
              std::unexpected(AppError{400, std::string(c.message)}))
        << c.message;
  }
  // None of the refused decisions left a gate row, so the check comes before any write.
  EXPECT_EQ(db::list_phase_gate_rows(*db, venture)->size(), 0u);
}

TEST_F(VentureRecords, TheNewPhaseFollowsTheVerdictFromTheDecisionsOwnPhase) {
  struct Case {
    GateDecision decision;
    std::int64_t phase;
  };
  // The cases run in this order on the same venture. "pivot" at 4 records its target 1 but stays
  // at 4. Before the last case the venture is in phase 8, and advancing from phase 2 takes it to
  // 3, not 9.
  const Case cases[] = {
      {{.phase = 7, .verdict = "advance"}, 8},
      {{.phase = 5, .verdict = "loop_back", .target_phase = 2}, 2},
      {{.phase = 3, .verdict = "loop_back", .target_phase = 7}, 7},
      {{.phase = 4, .verdict = "pivot", .target_phase = 1}, 4},
      {{.phase = 6, .verdict = "kill"}, 6},
      {{.phase = 8, .verdict = "build"}, 8},
      {{.phase = 8, .verdict = "validate"}, 8},
      // Recorded for an earlier phase than the venture is in: moves relative to that phase.
      {{.phase = 2, .verdict = "advance"}, 3},
  };
  // Copied so that the rationale can be filled in; the cases omit it, and without one they would
  // be refused.
  for (Case c : cases) {
    c.decision.rationale = "  because  ";
    auto gate = decide_phase_gate(*db, venture, c.decision);
    ASSERT_TRUE(gate) << gate.error();
    EXPECT_EQ(gate->rationale, "because");
    EXPECT_EQ(gate->target_phase, c.decision.target_phase);
    EXPECT_EQ(current_phase(), c.phase) << c.decision.verdict << " at " << c.decision.phase;
    // The gate and the venture's state carry the same time, as both belong to one recorded
    // decision.
    EXPECT_EQ(db::ensure_venture_state(*db, venture)->updated_at, gate->decided_at);
  }
}

TEST_F(VentureRecords, AssumptionStatusesAreExact) {
  // Despite its name, `code` is a second venture. The 404 below therefore comes from the
  // assumption belonging to another project, not from the project's kind.
  auto code = db::insert_project_row(*db, "Other", std::nullopt, "", "venture", std::nullopt);
  auto assumption = db::upsert_assumption_row(
      *db, {.project_id = venture, .statement = "People pay", .status = "untested"});
  ASSERT_TRUE(code && assumption);
  // A capital letter or a trailing space is enough to be refused: a status is not normalised,
  // unlike a rationale or a threshold.
  EXPECT_EQ(set_assumption_status(*db, venture, assumption->id, "Validated"),
            std::unexpected(AppError{400, "Invalid assumption status"}));
  EXPECT_EQ(set_assumption_status(*db, venture, assumption->id, "validated "),
            std::unexpected(AppError{400, "Invalid assumption status"}));
  EXPECT_EQ(set_assumption_status(*db, code->id, assumption->id, "validated"),
            std::unexpected(AppError{404, "Assumption not found"}));
  auto set = set_assumption_status(*db, venture, assumption->id, "validated");
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->status, "validated");
}

TEST_F(VentureRecords, ExperimentsAreCreatedOnceAndCompletedOnlyWithAResult) {
  EXPECT_EQ(create_experiment(*db, venture, std::nullopt, std::nullopt, "  \n"),
            std::unexpected(AppError{400, "Experiment requires a decided threshold"}));
  // An empty id is not the same as no id. It is treated as a reference to an assumption, and the
  // venture has none by that id.
  EXPECT_EQ(create_experiment(*db, venture, std::string(""), std::nullopt, "t"),
            std::unexpected(AppError{400, "Assumption does not belong to this venture"}));
  auto first = create_experiment(*db, venture, std::nullopt, std::nullopt, " 10 signups ");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->decided_threshold, "10 signups");
  // Equal to the first threshold once that is trimmed, so the existing experiment is returned with
  // its id and creation time unchanged.
  auto again = create_experiment(*db, venture, std::nullopt, std::nullopt, "10 signups");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(again->created_at, first->created_at);

  // The calls through this helper work on the same row, so their order matters: the experiment has
  // no result until the "completed" update with text succeeds.
  const auto update = [&](std::optional<std::string> status, std::optional<std::string> result) {
    return update_experiment(*db, venture, first->id, std::move(status), std::move(result));
  };
  const AppError needs_result{400, "Completed experiments require a result"};
  EXPECT_EQ(update(std::nullopt, std::nullopt),
            std::unexpected(AppError{400, "Experiment update is empty"}));
  EXPECT_EQ(update("done", std::nullopt),
            std::unexpected(AppError{400, "Invalid experiment status"}));
  EXPECT_EQ(update_experiment(*db, venture, "exp_none", "running", std::nullopt),
            std::unexpected(AppError{404, "Experiment not found"}));
  EXPECT_EQ(update("completed", std::nullopt), std::unexpected(needs_result));
  // Spaces alone trim to an empty result, which counts as none.
  EXPECT_EQ(update("completed", "   "), std::unexpected(needs_result));
  auto done = update("completed", "  12 signed up ");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->result, "12 signed up");
  // No status is given, so the stored "completed" decides and the result cannot be cleared.
  EXPECT_EQ(update(std::nullopt, ""), std::unexpected(needs_result));
  // The same empty result is accepted once the update also moves the experiment off "completed",
  // because the rule looks at the row after both changes.
  auto reopened = update("running", "");
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ(reopened->status, "running");
  EXPECT_EQ(reopened->result, "");
}

}  // namespace
}  // namespace vorlik::services
