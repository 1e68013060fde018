/*
 * Checks the rules the schema itself enforces, by running plain SQL against an in-memory database.
 * Each test starts from `filled()`, which loads one project with rows in the tables that hang off
 * it, then deletes or inserts and counts what is left. The expected counts rest on the exact rows
 * of that fixture, so a row added there can change results in several tests.
 */
#include <gtest/gtest.h>

#include "db/open.hpp"
#include "db/test_support.hpp"

namespace vorlik::db {
namespace {

using testing::integer;

// Parents come before the rows that refer to them, since foreign keys are enforced. `proj_2` owns
// nothing and is there to survive the deletion of `proj_1`. `run_2` is a child of `run_1`, and
// `art_1` fills two venture slots, so one delete can be seen to reach both. Projects and phase
// gates leave their timestamps out, which the last test relies on.
constexpr std::string_view kProjectWithEverything = R"(
INSERT INTO projects (id, name, kind) VALUES ('proj_1', 'V', 'venture'), ('proj_2', 'Other', 'code');
INSERT INTO thread_folders (id, project_id, name) VALUES ('fld_1', 'proj_1', 'F');
INSERT INTO threads (id, project_id, title, folder_id) VALUES ('thr_1', 'proj_1', 'T', 'fld_1');
INSERT INTO messages (id, thread_id, role, content) VALUES ('msg_1', 'thr_1', 'user', 'hi');
INSERT INTO agent_runs (id, thread_id, status, state) VALUES ('run_1', 'thr_1', 'done', '{}');
INSERT INTO agent_runs (id, thread_id, status, state, parent_run_id) VALUES ('run_2', 'thr_1', 'done', '{}', 'run_1');
INSERT INTO thread_changes (id, thread_id, run_id, file_path, change_status, created_at) VALUES ('chg_1', 'thr_1', 'run_1', 'a', 'added', 't');
INSERT INTO artifacts (id, project_id, thread_id, run_id, kind, slug, title) VALUES ('art_1', 'proj_1', 'thr_1', 'run_1', 'prd', 's', 'S');
INSERT INTO artifact_versions (id, artifact_id, thread_id, run_id, version, content) VALUES ('artv_1', 'art_1', 'thr_1', 'run_1', 1, 'c');
INSERT INTO thread_artifacts (thread_id, artifact_id) VALUES ('thr_1', 'art_1');
INSERT INTO venture_state (project_id, idea_brief, prd) VALUES ('proj_1', 'art_1', 'art_1');
INSERT INTO evidence (id, project_id, run_id, claim, source_type, source, confidence) VALUES ('ev_1', 'proj_1', 'run_1', 'c', 'web', 's', 'low');
INSERT INTO assumptions (id, project_id, statement, source_run_id, source_artifact_id) VALUES ('asm_1', 'proj_1', 's', 'run_1', 'art_1');
INSERT INTO experiments (id, project_id, assumption_id, design_artifact_id, decided_threshold) VALUES ('exp_1', 'proj_1', 'asm_1', 'art_1', 't');
INSERT INTO phase_gates (id, project_id, phase, verdict, rationale) VALUES ('gate_1', 'proj_1', 0, 'advance', 'r');
INSERT INTO venture_documents (id, project_id, title, path, doc_type) VALUES ('doc_1', 'proj_1', 'D', '/d', 'md');
)";

// The fixture's inserts need their tables, so the open has to hand back a database whose schema is
// already in place.
std::shared_ptr<Db> filled() {
  auto db = open_memory_database();
  EXPECT_TRUE(db) << db.error().message;
  testing::execute(**db, kProjectWithEverything);
  return *db;
}

TEST(Schema, ClearingReferencesKeepsRowsAndDeletingAProjectRemovesEverythingItOwns) {
  auto db = filled();
  testing::execute(*db, "DELETE FROM thread_folders; DELETE FROM agent_runs WHERE id = 'run_1'");
  // A count of 1 proves two things at once: the row outlived its folder, and its reference was set
  // to null. The `IS NULL` counts below work the same way for `run_1`.
  EXPECT_EQ(integer(*db, "SELECT count(*) FROM threads WHERE folder_id IS NULL"), 1);
  EXPECT_EQ(integer(*db, "SELECT count(*) FROM agent_runs"), 0);  // the child run went too
  EXPECT_EQ(integer(*db, "SELECT count(*) FROM artifact_versions WHERE run_id IS NULL"), 1);
  EXPECT_EQ(integer(*db, "SELECT count(*) FROM evidence WHERE run_id IS NULL"), 1);
  EXPECT_EQ(integer(*db, "SELECT count(*) FROM assumptions WHERE source_run_id IS NULL"), 1);
  // Unlike the tables above, a change keeps the id of its deleted run, so `run_id` here may name a
  // run that no longer exists.
  EXPECT_EQ(integer(*db, "SELECT count(*) FROM thread_changes WHERE run_id = 'run_1'"), 1);

  // Messages, changes and artifact links are inserted without a project id, so the delete has to
  // reach them through `thr_1` or `art_1`.
  testing::execute(*db, "DELETE FROM projects WHERE id = 'proj_1'");
  for (std::string_view table :
       {"threads", "thread_folders", "messages", "agent_runs", "thread_changes", "artifacts",
        "artifact_versions", "thread_artifacts", "venture_state", "evidence", "assumptions",
        "experiments", "phase_gates", "venture_documents"}) {
    EXPECT_EQ(integer(*db, "SELECT count(*) FROM " + std::string(table)), 0) << table;
  }
  // Only `proj_2` remains, so the delete did not spread beyond the one project.
  EXPECT_EQ(integer(*db, "SELECT count(*) FROM projects"), 1);
}

TEST(Schema, DeletingAnArtifactClearsItsSlotsAndLinks) {
  auto db = filled();
  testing::execute(*db, "DELETE FROM artifacts WHERE id = 'art_1'");
  // Both slots named `art_1`; the venture row stays, with the two of them cleared.
  EXPECT_EQ(
      integer(*db, "SELECT count(*) FROM venture_state WHERE idea_brief IS NULL AND prd IS NULL"),
      1);
  EXPECT_EQ(integer(*db, "SELECT count(*) FROM experiments WHERE design_artifact_id IS NULL"), 1);
  // Links and versions mean nothing without their artifact, so these rows go instead of being
  // cleared.
  EXPECT_EQ(integer(*db, "SELECT count(*) FROM thread_artifacts"), 0);
  EXPECT_EQ(integer(*db, "SELECT count(*) FROM artifact_versions"), 0);
}

TEST(Schema, ChecksAndUniquenessRefuseBadRows) {
  auto db = filled();
  // Some entries lean on the fixture: the second `art_x` repeats the project, kind and slug of
  // `art_1`, and evidence `e` repeats the project, claim and source of `ev_1`. The experiments
  // come as a pair because `exp_b` needs `exp_a` to collide with. `x'00'` is a blob offered to a
  // text column. Phases 9 and -1 lie outside the range, whose upper end, 8, is accepted further
  // down. The last entry leaves out the run and the creation time.
  const std::vector<std::string> refused = {
      "INSERT INTO agents (id, name, provider, model) VALUES ('agent_x', 'X', 'openai', 'm')",
      "INSERT INTO experiments (id, project_id, decided_threshold) VALUES ('exp_a', 'proj_1', "
      "'same');"
      "INSERT INTO experiments (id, project_id, decided_threshold) VALUES ('exp_b', 'proj_1', "
      "'same')",
      "INSERT INTO threads (id, project_id, title, kind) VALUES ('thr_x', 'proj_1', 'T', 'chat')",
      "INSERT INTO threads (id, project_id, title, session) VALUES ('thr_x', 'proj_1', 'T', "
      "'nope')",
      "INSERT INTO threads (id, project_id, title, archived) VALUES ('thr_x', 'proj_1', 'T', 2)",
      "INSERT INTO threads (id, project_id, title) VALUES ('thr_x', 'proj_gone', 'T')",
      "INSERT INTO threads (id, project_id, title) VALUES ('thr_x', 'proj_1', x'00')",
      "INSERT INTO artifacts (id, project_id, kind, slug, title) VALUES ('art_x', 'proj_1', "
      "'video', 's', 'S')",
      "INSERT INTO artifacts (id, project_id, kind, slug, title) VALUES ('art_x', 'proj_1', 'prd', "
      "'s', 'S')",
      "INSERT INTO phase_gates (id, project_id, phase, verdict, rationale) VALUES ('g', 'proj_1', "
      "9, 'advance', 'r')",
      "INSERT INTO phase_gates (id, project_id, phase, verdict, target_phase, rationale) VALUES "
      "('g', 'proj_1', 1, 'kill', -1, 'r')",
      "INSERT INTO evidence (id, project_id, claim, source_type, source, confidence) VALUES ('e', "
      "'proj_1', 'c', 'web', 's', 'low')",
      "INSERT INTO settings (key, value) VALUES ('k', 'not json')",
      "INSERT INTO thread_changes (id, thread_id, file_path, change_status) VALUES ('c', 'thr_1', "
      "'a', 'added')",
  };
  for (const std::string& sql : refused) {
    auto lock = lock_db(*db);
    // The savepoint opens in the same call, ahead of the bad insert. A failed constraint undoes
    // only its own statement, so the savepoint is still open afterwards and `exp_a`, which went in
    // before `exp_b` failed, is still there.
    EXPECT_FALSE(lock->execute("SAVEPOINT s;" + sql)) << sql;
    // ROLLBACK TO undoes the work but leaves the savepoint on the stack; RELEASE takes it off.
    // Without both, `exp_a` would stay and later entries would run inside a leftover savepoint.
    ASSERT_TRUE(lock->execute("ROLLBACK TO s; RELEASE s"));
  }
  // Allowed kinds and values at the edges.
  testing::execute(*db, R"(
INSERT INTO artifacts (id, project_id, kind, slug, title) VALUES ('art_f', 'proj_1', 'file', 'f', 'F');
INSERT INTO threads (id, project_id, title, kind) VALUES ('thr_f', 'proj_1', 'T', 'founder');
INSERT INTO phase_gates (id, project_id, phase, verdict, target_phase, rationale) VALUES ('g8', 'proj_1', 8, 'build', 8, 'r');
INSERT INTO experiments (id, project_id, assumption_id, decided_threshold) VALUES ('exp_c', 'proj_1', 'asm_1', 'same');
)");
}

TEST(Schema, DefaultTimestampsHaveTheCodesOwnForm) {
  auto db = filled();
  // UNION ALL keeps equal stamps apart, so each of the three rows is checked even when they were
  // written in the same instant.
  const auto stamps = testing::texts(
      *db, "SELECT created_at FROM projects UNION ALL SELECT decided_at FROM phase_gates");
  for (const auto& stamp : stamps) {
    // The form YYYY-MM-DDTHH:MM:SS.sssZ fits these checks: 10 characters of date, `T` at index 10,
    // 12 of time, then `Z`, 24 in all.
    EXPECT_EQ(stamp.size(), 24u) << stamp;
    EXPECT_TRUE(stamp.ends_with("Z")) << stamp;
    EXPECT_EQ(stamp[10], 'T') << stamp;
  }
}

}  // namespace
}  // namespace vorlik::db
