/*
 * Checks how stored run rows become list items: a good state, a state with missing fields, and a
 * column of the wrong type. The first two come from one list read through a helper with a fixed
 * clock value; the third calls the mapper on a hand-made row with no table behind it.
 */
#include "db/repos/agent_runs.hpp"

#include <gtest/gtest.h>

#include "db/open.hpp"
#include "db/query.hpp"
#include "db/test_support.hpp"

namespace vorlik::db {
namespace {

// Carries an unknown key, `extra`, and a null parentRunId; neither appears in the state written
// out below.
constexpr std::string_view kGood =
    R"({"threadId":"thr_1","runId":"run_a","flowId":null,"flowName":"F","status":"done","steps":[],)"
    R"("activeStepId":null,"startedAt":1,"endedAt":2,"error":null,"parentRunId":null,"extra":true})";

// Oldest first, so run_a is item 0; a failed query gives an empty list, which the caller's size
// check then stops.
std::vector<ThreadRunItem> runs(Db& db, std::int64_t now) {
  auto items = query_list(db, "SELECT * FROM agent_runs ORDER BY created_at",
                          [now](const Row& row) { return map_agent_run_row(row, now); });
  EXPECT_TRUE(items) << items.error().message;
  return items.value_or(std::vector<ThreadRunItem>{});
}

TEST(AgentRunRows, MalformedStateListsAsRecoveredRunAndStaysStored) {
  auto db = open_memory_database();
  ASSERT_TRUE(db);
  testing::execute(**db, std::string(R"(
INSERT INTO projects (id, name) VALUES ('proj_1', 'P');
INSERT INTO threads (id, project_id, title) VALUES ('thr_1', 'proj_1', 'T');
INSERT INTO agent_runs (id, thread_id, message_id, flow_id, status, state, created_at, parent_run_id, spawn_label)
  VALUES ('run_a', 'thr_1', NULL, NULL, 'done', ')") +
                             std::string(kGood) + R"(', '2024-01-01', NULL, NULL),
         ('run_b', 'thr_1', 'msg_1', 'flow_1', 'running', '{"runId":"run_b"}', '2024-01-02', 'run_a', 'child');
)");
  const auto items = runs(**db, 777);
  ASSERT_EQ(items.size(), 2u);
  // The item's keys follow the order of its JsonShape and keep nulls, while the keys inside
  // `state` are sorted.
  EXPECT_EQ(
      to_json_text(write_json_record(items[0])),
      R"({"id":"run_a","threadId":"thr_1","messageId":null,"flowId":null,"parentRunId":null,)"
      R"("spawnLabel":null,"status":"done","state":{"activeStepId":null,"endedAt":2,"error":null,)"
      R"("flowId":null,"flowName":"F","runId":"run_a","startedAt":1,"status":"done","steps":[],)"
      R"("threadId":"thr_1"},"createdAt":"2024-01-01"})");

  const ThreadRunItem& quarantined = items[1];
  // The row says 'running'; the error status exists in the item alone, as the last check confirms.
  EXPECT_EQ(quarantined.status, "error");
  EXPECT_EQ(quarantined.message_id, "msg_1");
  EXPECT_EQ(quarantined.flow_id, "flow_1");
  EXPECT_EQ(quarantined.parent_run_id, "run_a");
  EXPECT_EQ(quarantined.spawn_label, "child");
  EXPECT_EQ(quarantined.state["flowName"], "Recovered run");
  EXPECT_EQ(quarantined.state["endedAt"], 777);
  EXPECT_EQ(quarantined.state["runId"], "run_b");
  EXPECT_EQ(
      testing::texts(**db, "SELECT status || ' ' || state FROM agent_runs WHERE id = 'run_b'"),
      std::vector<std::string>{R"(running {"runId":"run_b"})"});
}

TEST(AgentRunRows, AColumnThatDoesNotReadFailsTheList) {
  auto db = open_memory_database();
  ASSERT_TRUE(db);
  auto lock = lock_db(**db);
  // The mapper reads `state` first, so the integer 5 fails there and the columns this row lacks,
  // such as message_id, are not reached.
  auto statement =
      lock->prepare("SELECT 'x' AS id, 'thr' AS thread_id, 'done' AS status, 5 AS state");
  auto item = statement->one([](const Row& row) { return map_agent_run_row(row, 1); });
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().message, "column `state` holds INTEGER, expected TEXT");
}

}  // namespace
}  // namespace vorlik::db
