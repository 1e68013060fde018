/*
 * Exercises the opening of a database end to end against real files in temporary folders. A
 * typical case builds a file at a chosen schema version, sometimes damages it, changes its mode or
 * plants a bad row, then calls `open_database` and compares the result with the schema version,
 * rows, backups or raw bytes on disk. Successful opens are checked by queries through the returned
 * handle, refusals by their message and by the file's bytes or version staying as they were.
 * Handles stay open or are closed at chosen points, because closing the last one can fold the log
 * into the file.
 */
#include "db/open.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/time.hpp"
#include "db/migrations.hpp"
#include "db/test_support.hpp"

namespace vorlik::db {
namespace {

using testing::backups_in;
using testing::integer;
using testing::make_fixture;
using testing::read_file;
using testing::TempDir;
using testing::texts;

// Shared by two tests as the content of a version 7 file. The one design row carries its own
// thread, slug and two different timestamps, so a migration that mixed up or regenerated a column
// would show.
constexpr std::string_view kV7Rows = R"(
INSERT INTO projects (id, name, repo_path, repo_name) VALUES ('proj_1', 'One', '/repo', 'repo');
INSERT INTO threads (id, project_id, title, session) VALUES ('thr_1', 'proj_1', 'T', '{"provider":"codex"}');
INSERT INTO designs (id, project_id, thread_id, slug, title, created_at, updated_at)
  VALUES ('des_1', 'proj_1', 'thr_1', 'landing', 'Landing', '2024-01-01T00:00:00.000Z', '2024-01-02T00:00:00.000Z');
)";

Db open_plain(const std::filesystem::path& path) {
  auto connection = Connection::open(path.string());
  EXPECT_TRUE(connection);
  return Db(std::move(*connection));
}

// Two folder levels are missing, so the open has to create both before SQLite can create the file.
TEST(OpenDatabase, NewPathInMissingFolderGetsTheFullSchemaAndNoBackup) {
  TempDir dir;
  const auto path = dir / "nested/deeper/vorlik.db";
  auto db = open_database(path);
  ASSERT_TRUE(db) << db.error().message;

  EXPECT_EQ(integer(**db, "PRAGMA user_version"), 17);
  EXPECT_EQ(integer(**db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(texts(**db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  // Only strict tables pass this filter, and the list is sorted to match the ORDER BY.
  const auto tables = texts(**db,
                            "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = "
                            "'table' AND name NOT LIKE 'sqlite_%' AND strict = 1 ORDER BY name");
  EXPECT_EQ(tables, (std::vector<std::string>{
                        "agent_runs", "agents", "artifact_versions", "artifacts", "assumptions",
                        "evidence", "experiments", "flows", "messages", "phase_gates", "projects",
                        "settings", "thread_artifacts", "thread_changes", "thread_folders",
                        "threads", "venture_documents", "venture_state"}));
  // Counts again without the strict filter. Since the list above has 18 names, a total of 18 means
  // no table was created without STRICT; a nineteenth, non-strict one would be missing above but
  // counted here.
  EXPECT_EQ(integer(**db,
                    "SELECT count(*) FROM pragma_table_list WHERE type = 'table' AND name "
                    "NOT LIKE 'sqlite_%' AND schema = 'main'"),
            18);
  // The new file has user_version 0, below 17, yet no copy is made: whether the file held data is
  // decided before it is created.
  EXPECT_TRUE(backups_in(path.parent_path()).empty());
}

// Rows enough to fill pages past the schema's, all written into the file itself.
constexpr std::string_view kManyThreads = R"(
INSERT INTO projects (id, name) VALUES ('proj_1', 'One');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)
INSERT INTO threads (id, project_id, title) SELECT 'thr_' || i, 'proj_1', printf('%.200c', 'x') FROM n;
PRAGMA wal_checkpoint(TRUNCATE);
)";

// Scribbles over the middle of the file's last page, which holds thread rows; the new bytes.
std::string damage_last_page(const std::filesystem::path& path) {
  std::string bytes = read_file(path);
  const std::size_t page = 4096;
  // Guards the premise of the damage: the file must exceed 32768 bytes, or the thread rows never
  // grew it and the last page may be something else.
  EXPECT_GT(bytes.size(), 8 * page);
  // Overwrites bytes 8 to 63 of the page, 56 in all. On a b-tree leaf page the header takes the
  // first 8 bytes and two-byte cell pointers follow, so 28 pointer slots become 0x7f7f, which is
  // 32639 and lies far outside a 4096-byte page. The file keeps its length.
  for (std::size_t i = bytes.size() - page + 8; i < bytes.size() - page + 64; ++i)
    bytes[i] = '\x7f';
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
  return bytes;
}

// The mask drops the file type but keeps the setuid, setgid and sticky bits along with the
// permissions, so comparing with 0700 or 0600 also proves that none of those are set.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(OpenDatabase, WhatItCreatesIsTheUsersAloneAndWhatExistsKeepsItsMode) {
  TempDir dir;
  const auto path = dir / "data/vorlik.db";
  // The handle must outlive the mode checks below, since SQLite removes the `-wal` and `-shm`
  // files when the last connection closes normally.
  auto db = open_database(path);
  ASSERT_TRUE(db);
  EXPECT_EQ(mode_of(dir / "data"), 0700u);
  for (const char* name : {"vorlik.db", "vorlik.db-wal", "vorlik.db-shm"})
    EXPECT_EQ(mode_of(dir / "data" / name), 0600u) << name;

  ::chmod(dir.path().c_str(), 0755);
  // Version 11 is used because an older schema makes the open write a backup, whose mode is
  // checked last.
  make_fixture(dir / "old.db", 11, "");
  ::chmod((dir / "old.db").c_str(), 0644);
  ASSERT_TRUE(open_database(dir / "old.db"));
  EXPECT_EQ(mode_of(dir.path()), 0755u);
  EXPECT_EQ(mode_of(dir / "old.db"), 0644u);
  const auto backups = backups_in(dir.path());
  ASSERT_EQ(backups.size(), 1u);
  // The backup is private although its source is 0644: it does not inherit the mode of the file it
  // copies.
  EXPECT_EQ(mode_of(backups[0]), 0600u);
}

TEST(OpenDatabase, AFileThatOpensReadOnlyIsRefusedAndLeftAsItWas) {
  TempDir dir;
  const auto path = dir / "vorlik.db";
  // The schema is already current, so neither a backup nor a migration is due and the refusal can
  // only come from the read-only check.
  make_fixture(path, 17, "INSERT INTO projects (id, name) VALUES ('proj_1', 'One')");
  const std::string bytes = read_file(path);
  ::chmod(path.c_str(), 0444);
  testing::PermissionsBind bind;
  auto db = open_database(path);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(), (AppError{500,
                                  "The database can only be opened read-only; the file and "
                                  "its folder must be writable by this user"}));
  // Compared inside EXPECT_TRUE, so a mismatch does not print two whole database files.
  EXPECT_TRUE(read_file(path) == bytes);
}

// A process that died with writes only in its log leaves them in `-wal`; a refusal must not
// copy that log into the file it refused, nor delete it.
TEST(OpenDatabase, ARefusedFileKeepsItsUnsavedLogByteForByte) {
  TempDir dir;
  TempDir crashed;
  {
    // The copies are taken while this handle is open. Closing it would checkpoint the log into the
    // file and delete it, because a successful open turns the keeping of the log off again.
    auto db = open_database(dir / "vorlik.db");
    ASSERT_TRUE(db);
    testing::execute(**db, kManyThreads);
    // `kManyThreads` ends by checkpointing and truncating the log, so this row, written after it,
    // exists in the log alone.
    testing::execute(**db, "INSERT INTO projects (id, name) VALUES ('proj_2', 'Only in the log')");
    for (const char* name : {"vorlik.db", "vorlik.db-wal"})
      std::filesystem::copy_file(dir / name, crashed / name);
  }
  const auto path = crashed / "vorlik.db";
  const std::string bytes = damage_last_page(path);
  const std::string log = read_file(crashed / "vorlik.db-wal");
  // An empty log would make the comparison at the end pass without proving anything.
  ASSERT_FALSE(log.empty());

  ASSERT_FALSE(open_database(path));
  EXPECT_TRUE(read_file(path) == bytes) << "the refused file was changed";
  EXPECT_TRUE(read_file(crashed / "vorlik.db-wal") == log) << "the log was changed";
}

// Three ways around the backup condition, which needs both stored data and a version below 17: a
// zero-length file has no data, 17 is not below 17, and neither is 18.
TEST(OpenDatabase, EmptyFileAndCurrentOrNewerVersionsTakeNoBackup) {
  TempDir dir;
  { std::ofstream(dir / "empty.db"); }
  ASSERT_TRUE(open_database(dir / "empty.db"));

  make_fixture(dir / "current.db", 17, "");
  ASSERT_TRUE(open_database(dir / "current.db"));

  // The extra statement raises the version after the fixture is built, giving a file one step
  // ahead of this program. It opens, and its version is not lowered.
  make_fixture(dir / "newer.db", 17, "PRAGMA user_version = 18");
  auto newer = open_database(dir / "newer.db");
  ASSERT_TRUE(newer) << newer.error().message;
  EXPECT_EQ(integer(**newer, "PRAGMA user_version"), 18);
  EXPECT_TRUE(backups_in(dir.path()).empty());
}

// The change tracker replaces a run's row per path; without an index on the three a run of many
// files rescans every row it wrote for each one.
TEST(OpenDatabase, AnOpenAddsTheIndexThatServesAChangeReplaceWithoutTouchingTheVersion) {
  TempDir dir;
  make_fixture(dir / "current.db", 17, "");
  auto db = open_database(dir / "current.db");
  ASSERT_TRUE(db) << db.error().message;
  EXPECT_EQ(integer(**db, "PRAGMA user_version"), 17);
  // The column order is part of what is checked: a lookup by thread, run and path can use the
  // index in full, and one by thread and run its leading part.
  EXPECT_EQ(texts(**db,
                  "SELECT group_concat(name, ',') FROM pragma_index_info("
                  "'idx_thread_changes_thread_run_path')"),
            std::vector<std::string>{"thread_id,run_id,file_path"});
  EXPECT_TRUE(backups_in(dir.path()).empty());
}

TEST(OpenDatabase, OlderSchemasMigrateWithTheirRowsAndOneBackupAtTheOldVersion) {
  struct Case {
    int version;
    std::string rows;
  };
  // The versions start at different points of the chain: 7 still has designs, 11 already has
  // artifacts, and 16 needs only the last step.
  const std::vector<Case> cases = {
      {7, std::string(kV7Rows)},
      {11, R"(
INSERT INTO projects (id, name, repo_path, repo_name) VALUES ('proj_1', 'One', '/repo', 'repo');
INSERT INTO threads (id, project_id, title) VALUES ('thr_1', 'proj_1', 'T');
INSERT INTO artifacts (id, project_id, kind, slug, title) VALUES ('des_1', 'proj_1', 'prototype', 'landing', 'Landing'),
  ('art_b', 'proj_1', 'link', 'b', 'B'), ('art_a', 'proj_1', 'image', 'a', 'A');
INSERT INTO thread_artifacts (thread_id, artifact_id, created_at) VALUES
  ('thr_1', 'art_b', '2024-01-01T00:00:00.000Z'), ('thr_1', 'art_a', '2024-01-01T00:00:00.000Z');
)"},
      {16, R"(
INSERT INTO projects (id, name, kind) VALUES ('proj_1', 'One', 'venture');
INSERT INTO venture_state (project_id, current_phase) VALUES ('proj_1', 3);
)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TempDir dir;
    const auto path = dir / "vorlik.db";
    make_fixture(path, c.version, c.rows);

    auto db = open_database(path);
    ASSERT_TRUE(db) << db.error().message;
    EXPECT_EQ(integer(**db, "PRAGMA user_version"), 17);
    // The rows for 7 and 11 name no kind and must come out as "code"; the venture stored at 16
    // must survive as it is.
    EXPECT_EQ(texts(**db, "SELECT kind FROM projects"),
              std::vector<std::string>{c.version == 16 ? "venture" : "code"});

    const auto backups = backups_in(dir.path());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(backups[0].filename().string().starts_with("vorlik.db.pre-migration-"));
    EXPECT_TRUE(backups[0].filename().string().ends_with("Z.bak"));
    // Opened plainly, since `open_database` would migrate the backup and hide the version it was
    // taken at.
    Db backup = open_plain(backups[0]);
    EXPECT_EQ(integer(backup, "PRAGMA user_version"), c.version);
  }
}

TEST(OpenDatabase, DesignsBecomePrototypeArtifactsAndLinksKeepTheirOrder) {
  TempDir dir;
  make_fixture(dir / "v7.db", 7, kV7Rows);
  auto v7 = open_database(dir / "v7.db");
  ASSERT_TRUE(v7) << v7.error().message;
  // Joining with || yields NULL if one part is NULL, so a lost column spoils the whole line.
  EXPECT_EQ(texts(**v7,
                  "SELECT id || ' ' || kind || ' ' || slug || ' ' || thread_id || ' ' || "
                  "created_at || ' ' || updated_at FROM artifacts"),
            std::vector<std::string>{"des_1 prototype landing thr_1 2024-01-01T00:00:00.000Z "
                                     "2024-01-02T00:00:00.000Z"});
  EXPECT_EQ(integer(**v7, "SELECT count(*) FROM sqlite_schema WHERE name = 'designs'"), 0);
  EXPECT_EQ(texts(**v7, "SELECT session FROM threads"),
            std::vector<std::string>{R"({"provider":"codex"})"});

  // Both links share one timestamp, and art_z is inserted before art_y. Only the rowid tells their
  // order, so a table rebuild that copied them sorted by id would return art_y first and fail.
  make_fixture(dir / "v10.db", 10, R"(
INSERT INTO projects (id, name, repo_path, repo_name) VALUES ('proj_1', 'One', '/repo', 'repo');
INSERT INTO threads (id, project_id, title) VALUES ('thr_1', 'proj_1', 'T');
INSERT INTO artifacts (id, project_id, kind, slug, title) VALUES ('art_z', 'proj_1', 'spec', 'z', 'Z'),
  ('art_y', 'proj_1', 'spec', 'y', 'Y');
INSERT INTO thread_artifacts (thread_id, artifact_id, created_at) VALUES
  ('thr_1', 'art_z', '2024-01-01T00:00:00.000Z'), ('thr_1', 'art_y', '2024-01-01T00:00:00.000Z');
)");
  auto v10 = open_database(dir / "v10.db");
  ASSERT_TRUE(v10) << v10.error().message;
  EXPECT_EQ(texts(**v10, "SELECT artifact_id FROM thread_artifacts ORDER BY created_at, rowid"),
            (std::vector<std::string>{"art_z", "art_y"}));
}

TEST(OpenDatabase, AFailingStepRollsBackToTheLastGoodVersionAndNamesIt) {
  TempDir dir;
  const auto path = dir / "vorlik.db";
  // A thread whose project is gone: step 12's foreign-key check finds it.
  make_fixture(path, 11, R"(
PRAGMA foreign_keys = OFF;
INSERT INTO threads (id, project_id, title) VALUES ('thr_orphan', 'proj_gone', 'T');
)");
  const std::string expected =
      "PRAGMA foreign_key_check found orphaned rows after migration to schema version 12";
  // Repeated starts must fail alike. The first keeps a copy of the file as found, the second a
  // copy with the WAL header, and the third finds its copy equal to the second's, which leaves
  // two.
  for (int start = 0; start < 3; ++start) {
    auto db = open_database(path);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error(), (AppError{500, expected}));
  }
  // The first start switched the file to WAL, which its header tells; after that every start's
  // copy equals the newest backup and is not kept.
  EXPECT_EQ(backups_in(dir.path()).size(), 2u);

  Db plain = open_plain(path);
  EXPECT_EQ(integer(plain, "PRAGMA user_version"), 11);
  // A plain open leaves this setting alone, so it is switched on here to show below that a failed
  // step, which runs with foreign keys off, switches it back on.
  testing::execute(plain, "PRAGMA foreign_keys = ON");
  EXPECT_EQ(run_migrations(plain), fail(500, expected));
  EXPECT_EQ(integer(plain, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(integer(plain, "PRAGMA user_version"), 11);
  // The underscore in LIKE matches any one character, so this finds leftovers of the rebuild whose
  // names end in v12. The rollback must have removed them.
  EXPECT_EQ(integer(plain, "SELECT count(*) FROM sqlite_schema WHERE name LIKE '%_v12'"), 0);

  // Once the file has changed, the next start keeps a copy again.
  testing::execute(plain,
                   "INSERT INTO projects (id, name, repo_path, repo_name) "
                   "VALUES ('proj_new', 'New', '/new', 'new')");
  // Still refused, as the orphaned thread is still there, but the inserted project makes the copy
  // differ from the newest backup, so a third one stays.
  ASSERT_FALSE(open_database(path));
  EXPECT_EQ(backups_in(dir.path()).size(), 3u);
}

TEST(OpenDatabase, MalformedStoredSessionIsCarriedOverAsNoSession) {
  TempDir dir;
  const auto path = dir / "vorlik.db";
  make_fixture(path, 13, R"(
INSERT INTO projects (id, name) VALUES ('proj_1', 'One');
INSERT INTO threads (id, project_id, title, session) VALUES ('thr_bad', 'proj_1', 'Bad', 'not json'),
  ('thr_good', 'proj_1', 'Good', '{"provider":"claude"}');
)");
  ::testing::internal::CaptureStderr();
  auto db = open_database(path);
  // Capturing ends before the first assertion, so a failed open cannot leave stderr redirected for
  // later tests.
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(db) << db.error().message;
  EXPECT_EQ(texts(**db, "SELECT coalesce(session, 'NULL') FROM threads ORDER BY id"),
            (std::vector<std::string>{"NULL", R"({"provider":"claude"})"}));
  // The exact match also proves that the thread with a valid session is not reported.
  EXPECT_EQ(diagnostics,
            "[db] thread thr_bad had a malformed stored session; it was carried over as no "
            "session\n");
}

TEST(OpenDatabase, CorruptFileIsRefusedAndLeftByteForByte) {
  TempDir dir;
  const auto path = dir / "vorlik.db";
  {
    auto db = open_database(path);
    ASSERT_TRUE(db);
    testing::execute(**db, kManyThreads);
    // An older rollback-journal file: switching it to WAL too early would change its header.
    testing::execute(**db, "PRAGMA journal_mode = DELETE");
  }
  const std::string bytes = damage_last_page(path);

  auto db = open_database(path);
  ASSERT_FALSE(db);
  // Only the start and end of the message are fixed; the middle is SQLite's own finding, which
  // depends on how the damaged page is read.
  EXPECT_TRUE(db.error().message.starts_with("The Vorlik database failed its integrity check: "))
      << db.error().message;
  EXPECT_TRUE(db.error().message.ends_with(". The original database was left untouched at " +
                                           path.string() + "."));
  EXPECT_TRUE(read_file(path) == bytes) << "the refused file was changed";
  EXPECT_TRUE(backups_in(dir.path()).empty());
}

// The check runs on more than one connection; a stored state that breaks its CHECK constraint
// must fail it all the same (a read-only connection's check would skip CHECK constraints).
TEST(OpenDatabase, AStoredStateThatBreaksItsCheckFailsTheIntegrityCheck) {
  TempDir dir;
  const auto path = dir / "vorlik.db";
  // The state is JSON cut off after a key. Switching constraint checks off lets the fixture store
  // it, which a normal insert would refuse.
  make_fixture(path, 17, R"(
INSERT INTO projects (id, name) VALUES ('proj_1', 'One');
INSERT INTO threads (id, project_id, title) VALUES ('thr_1', 'proj_1', 'T');
PRAGMA ignore_check_constraints = ON;
INSERT INTO agent_runs (id, thread_id, status, state) VALUES ('run_1', 'thr_1', 'done', '{"status":');
)");
  const std::string bytes = read_file(path);

  auto db = open_database(path);
  ASSERT_FALSE(db);
  // The full text is pinned: the fast check's finding is dropped, and these words come from the
  // check repeated on the main connection.
  EXPECT_EQ(db.error().message,
            "The Vorlik database failed its integrity check: CHECK constraint failed in "
            "agent_runs. The original database was left untouched at " +
                path.string() + ".");
  EXPECT_TRUE(read_file(path) == bytes) << "the refused file was changed";
}

// Recovery reads the runs beside the check on a current schema, and after the migrations on an
// older one; either way an open repairs exactly what the recovery pass repairs.
TEST(OpenDatabase, InterruptedRunsAreRepairedWhetherOrNotAMigrationRan) {
  constexpr std::string_view kRuns = R"(
INSERT INTO projects (id, name) VALUES ('proj_1', 'One');
INSERT INTO threads (id, project_id, title) VALUES ('thr_1', 'proj_1', 'T');
INSERT INTO agent_runs (id, thread_id, status, state) VALUES
  ('run_a', 'thr_1', 'running', '{"status":"running","activeStepId":"s2","steps":[{"id":"s1","status":"done","endedAt":5},{"id":"s2","status":"running"}]}'),
  ('run_b', 'thr_1', 'done', '{"status":"done","endedAt":7, "steps":[]}'),
  ('run_c', 'thr_1', 'error', '{"status":"error","endedAt":9,"steps":[{"status":"running"}]}');
)";
  // At 17 the open repairs the ids found by the scan; at 16 the scan gives up on the old schema
  // and recovery reads the runs itself after migrating.
  for (const int version : {16, 17}) {
    SCOPED_TRACE(version);
    TempDir dir;
    const auto path = dir / "vorlik.db";
    make_fixture(path, version, kRuns);
    const std::int64_t before = now_millis();

    auto db = open_database(path);
    ASSERT_TRUE(db) << db.error().message;
    // The repair stamps the current time, unknown beforehand, so it is read back, bounded from
    // below and then put into the expected text.
    const std::int64_t end =
        integer(**db, "SELECT json_extract(state, '$.endedAt') FROM agent_runs WHERE id = 'run_a'");
    EXPECT_GE(end, before);
    const std::string at = std::to_string(end);
    // In run_a the finished step keeps its end of 5, while the running one is skipped at the run's
    // new end. In run_c the run had already ended at 9, so its stale step gets 9 and "error", not
    // the current time. Repaired states come back with sorted keys; run_b needs no repair and
    // keeps even the space before "steps".
    EXPECT_EQ(
        texts(**db, "SELECT id || ' ' || status || ' ' || state FROM agent_runs ORDER BY id"),
        (std::vector<std::string>{
            "run_a cancelled {\"activeStepId\":null,\"endedAt\":" + at +
                ",\"status\":\"cancelled\",\"steps\":[{\"endedAt\":5,\"id\":\"s1\",\"status\":"
                "\"done\"},{\"endedAt\":" +
                at + ",\"id\":\"s2\",\"status\":\"skipped\"}]}",
            R"(run_b done {"status":"done","endedAt":7, "steps":[]})",
            R"(run_c error {"endedAt":9,"status":"error","steps":[{"endedAt":9,"status":"error"}]})",
        }));
  }
}

TEST(OpenMemoryDatabase, HasTheFullSchemaWithForeignKeys) {
  auto db = open_memory_database();
  ASSERT_TRUE(db) << db.error().message;
  EXPECT_EQ(integer(**db, "PRAGMA user_version"), 17);
  EXPECT_EQ(integer(**db, "PRAGMA foreign_keys"), 1);
  // One step per version: a step added without raising the schema version, or the reverse, breaks
  // one of these expectations.
  EXPECT_EQ(migrations().size(), 17u);
}

}  // namespace
}  // namespace vorlik::db
