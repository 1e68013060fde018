/*
 * Fills an in-memory database with agent runs, runs the recovery with a fixed clock value, and
 * compares the status and state columns as text. One helper inserts the runs in the order given
 * and another reads them back in that order, so results match cases by index. Rewritten states
 * come back with sorted keys while untouched ones keep their original text, which lets the
 * comparison tell a rewrite from a row left alone.
 */
#include "db/recovery.hpp"

#include <gtest/gtest.h>

#include "core/json_read.hpp"
#include "db/open.hpp"
#include "db/test_support.hpp"

namespace vorlik::db {
namespace {

using testing::texts;

// Not a whole second, so an end time cut to seconds would fail the comparison.
constexpr std::int64_t kNow = 1'700'000'000'123;

std::shared_ptr<Db> db_with_runs(const std::vector<std::pair<std::string, std::string>>& runs) {
  auto db = open_memory_database();
  // The ASSERT_ macros need a function that returns void, so this helper can only use EXPECT_.
  EXPECT_TRUE(db);
  testing::execute(**db,
                   "INSERT INTO projects (id, name) VALUES ('proj_1', 'P');"
                   "INSERT INTO threads (id, project_id, title) VALUES ('thr_1', 'proj_1', 'T')");
  auto lock = lock_db(**db);
  for (const auto& [status, state] : runs) {
    auto insert = lock->prepare_cached(
        "INSERT INTO agent_runs (id, thread_id, status, state) VALUES (?1, 'thr_1', ?2, ?3)");
    EXPECT_TRUE(insert->bind_all(new_id("run"), status, state));
    EXPECT_TRUE(insert->run());
  }
  return *db;
}

// Ids are generated, so insertion order has to come from rowid, which an UPDATE leaves as it is.
std::vector<std::string> rows(Db& db) {
  return texts(db, "SELECT status || ' ' || state FROM agent_runs ORDER BY rowid");
}

TEST(RunRecovery, RepairsInterruptedRunsAsTheRulesSay) {
  struct Case {
    std::string name, status, state, expected;
  };
  // The end given to a running step depends on its run: in the first case the run is cancelled at
  // kNow and step s2 gets 1700000000123, while the error run already ended at 9, so its step gets
  // 9 and status "error".
  const std::vector<Case> cases = {
      {"running run, done and running steps", "running",
       R"({"status":"running","activeStepId":"s2","zeta":1,"steps":[{"id":"s1","status":"done","endedAt":5},{"id":"s2","status":"running"}]})",
       R"(cancelled {"activeStepId":null,"endedAt":1700000000123,"status":"cancelled","steps":[{"endedAt":5,"id":"s1","status":"done"},{"endedAt":1700000000123,"id":"s2","status":"skipped"}],"zeta":1})"},
      {"running step keeps its own end", "running",
       R"({"status":"running","endedAt":null,"steps":[{"status":"running","endedAt":42}]})",
       R"(cancelled {"activeStepId":null,"endedAt":1700000000123,"status":"cancelled","steps":[{"endedAt":42,"status":"skipped"}]})"},
      {"done with an end is left alone", "done", R"({"status":"done","endedAt":7,"steps":[]})",
       R"(done {"status":"done","endedAt":7,"steps":[]})"},
      {"error run with a running step", "error",
       R"({"status":"error","endedAt":9,"steps":[{"status":"running"},"odd",{"status":"pending"}]})",
       R"(error {"endedAt":9,"status":"error","steps":[{"endedAt":9,"status":"error"},"odd",{"status":"pending"}]})"},
      {"ended run without end time takes its status from the state", "stale",
       R"({"status":"done"})", R"(done {"endedAt":1700000000123,"status":"done"})"},
      {"non-string status keeps the column's word", "paused", R"({"status":5,"endedAt":1})",
       R"(paused {"status":5,"endedAt":1})"},
      {"array state is not a run", "running", "[]", "running []"},
  };
  std::vector<std::pair<std::string, std::string>> runs;
  for (const Case& c : cases) runs.emplace_back(c.status, c.state);
  auto db = db_with_runs(runs);

  ASSERT_TRUE(recover_interrupted_runs(*db, kNow));
  const auto after = rows(*db);
  ASSERT_EQ(after.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(after[i], cases[i].expected) << cases[i].name;
  }

  // A second pass, later, finds nothing left to repair.
  ASSERT_TRUE(recover_interrupted_runs(*db, kNow + 60'000));
  // A pass that stamped again would write 1700000060123 here.
  EXPECT_EQ(rows(*db), after);
}

TEST(RunRecovery, InterruptedRunsOfOnePassShareOneEndTime) {
  const std::string running = R"({"status":"running","steps":[]})";
  auto db = db_with_runs({{"running", running}, {"running", running}});
  ASSERT_TRUE(recover_interrupted_runs(*db, kNow));
  const auto ends =
      texts(*db, "SELECT CAST(json_extract(state, '$.endedAt') AS TEXT) FROM agent_runs");
  EXPECT_EQ(ends, (std::vector<std::string>{"1700000000123", "1700000000123"}));
}

}  // namespace
}  // namespace vorlik::db
