/*
 * Runs the thread content commands against an in-memory database, going through the dispatcher and
 * comparing the JSON answers. The fixture seeds one thread that the tests fill and one that stays
 * empty; rows are inserted with plain SQL, so timestamps, parents and run states can be chosen
 * exactly. The tests cover refusals, sort orders, the handling of unreadable run states and what a
 * deletion removes or leaves.
 */
#include "commands/thread_contents.hpp"

#include <gtest/gtest.h>

#include "commands/thread_test_support.hpp"

namespace vorlik::commands {
namespace {

// The %s is a marker that add_run replaces by text search, not a printf format. The keys are
// deliberately usable as an order check: runId stands before flowId here, so they are not
// ascending.
constexpr const char* kRunState =
    R"({"runId":"%s","threadId":"thr_1","flowId":null,"flowName":"Build","status":"done",)"
    R"("steps":[],"activeStepId":null,"startedAt":1,"endedAt":2,"error":null})";

class ThreadContentsTest : public testing::ThreadCommandTest {
 protected:
  ThreadContentsTest() {
    // Both threads belong to proj_code, which the base fixture has inserted before this
    // constructor body runs.
    db::testing::execute(db(), R"(
      INSERT INTO threads (id, project_id, title, kind) VALUES ('thr_1', 'proj_code', 'One', 'build');
      INSERT INTO threads (id, project_id, title, kind) VALUES ('thr_empty', 'proj_code', 'E', 'build');
    )");
  }

  // Inserts a run of thr_1 with the row status 'done', whatever the state says. The values are
  // spliced into the SQL as they are, so none may contain a single quote. The parent is spliced
  // without quotes around it: pass NULL, or an id that brings its own quotes, such as "'run_1'".
  void add_run(const std::string& id, const std::string& created_at, std::string state = "",
               const std::string& parent = "NULL") {
    // An empty state asks for the well-formed template. Its runId is set to the row's id, so both
    // agree.
    if (state.empty()) {
      state = kRunState;
      state.replace(state.find("%s"), 2, id);
    }
    db::testing::execute(db(),
                         "INSERT INTO agent_runs (id, thread_id, status, state, created_at, "
                         "parent_run_id) VALUES ('" +
                             id + "', 'thr_1', 'done', '" + state + "', '" + created_at + "', " +
                             parent + ")");
  }

  // Reduces a list answer to its ids in the order received, which lets a test compare the sort
  // order alone. The command must succeed, or ok records a failure.
  std::vector<std::string> ids(const std::string& command, const std::string& thread = "thr_1") {
    std::vector<std::string> out;
    for (const auto& row : ok(command, {{"id", thread}})) out.push_back(row["id"]);
    return out;
  }
};

TEST_F(ThreadContentsTest, UnknownThreadsAre404AndEmptyThreadsEmptyLists) {
  // Listing an unknown thread is a refusal, not an empty list; the loop below shows that an
  // existing thread without contents gives the empty list.
  for (const char* command : {"get_thread", "list_thread_messages", "clear_thread_messages",
                              "list_thread_runs", "list_thread_changes", "delete_thread"}) {
    EXPECT_EQ(refusal(command, {{"id", "thr_gone"}}), "404 Thread not found") << command;
  }
  for (const char* command : {"list_thread_messages", "list_thread_runs", "list_thread_changes"}) {
    EXPECT_EQ(ok(command, {{"id", "thr_empty"}}), Json::array()) << command;
  }
  // A missing argument is refused while the arguments are read, so the refusal is plain text
  // without a status such as 404.
  EXPECT_EQ(refusal("get_thread", Json::object()),
            "invalid args `id` for command `get_thread`: missing field `id`");
  EXPECT_EQ(ok("get_thread", {{"id", "thr_1"}})["title"], "One");
}

TEST_F(ThreadContentsTest, MessagesOldestFirstTiesByIdAndClearingLeavesTheRest) {
  // The rows go in out of order, and msg_a and msg_b share a timestamp. The expected order msg_0,
  // msg_a, msg_b therefore needs both the sort by time and the tie-break by id.
  db::testing::execute(db(), R"(
    INSERT INTO messages (id, thread_id, role, content, run_id, created_at) VALUES
      ('msg_b', 'thr_1', 'assistant', 'two', 'run_1', '2026-01-01T00:00:01.000Z'),
      ('msg_a', 'thr_1', 'user', 'one', NULL, '2026-01-01T00:00:01.000Z'),
      ('msg_0', 'thr_1', 'user', 'zero', NULL, '2026-01-01T00:00:00.000Z');
  )");
  add_run("run_1", "2026-01-01T00:00:00.000Z");
  db::testing::execute(db(), R"(
    INSERT INTO thread_changes (id, thread_id, run_id, file_path, change_status, created_at)
      VALUES ('chg_1', 'thr_1', 'run_1', 'a.txt', 'added', '2026-01-01T00:00:00.000Z');
  )");
  Json messages = ok("list_thread_messages", {{"id", "thr_1"}});
  ASSERT_EQ(messages.size(), 3u);
  // Comparing the dumped text also fixes the order of the keys and shows that a NULL run_id is
  // written as null, not left out.
  EXPECT_EQ(messages[1].dump(),
            R"({"id":"msg_a","threadId":"thr_1","role":"user","content":"one","runId":null,)"
            R"("createdAt":"2026-01-01T00:00:01.000Z"})");
  EXPECT_EQ(ids("list_thread_messages"), (std::vector<std::string>{"msg_0", "msg_a", "msg_b"}));

  // Read before clearing, so that the last check can show that clearing messages does not touch
  // the thread's own timestamp.
  const std::string updated_at =
      db::testing::texts(db(), "SELECT updated_at FROM threads WHERE id = 'thr_1'")[0];
  EXPECT_EQ(ok("clear_thread_messages", {{"id", "thr_1"}}), nullptr);
  // Clearing a thread that has no messages left succeeds as well, so the command can be repeated.
  EXPECT_EQ(ok("clear_thread_messages", {{"id", "thr_1"}}), nullptr);
  EXPECT_EQ(ok("list_thread_messages", {{"id", "thr_1"}}), Json::array());
  EXPECT_EQ(ids("list_thread_runs"), std::vector<std::string>{"run_1"});
  EXPECT_EQ(ids("list_thread_changes"), std::vector<std::string>{"chg_1"});
  EXPECT_EQ(db::testing::texts(db(), "SELECT updated_at FROM threads WHERE id = 'thr_1'")[0],
            updated_at);
}

TEST_F(ThreadContentsTest, ChangesNewestFirstThenRunDescendingThenPath) {
  // Two runs with different ids let changes of the same moment be told apart by run.
  add_run("run_a", "2026-01-01T00:00:00.000Z");
  add_run("run_b", "2026-01-01T00:00:00.000Z");
  db::testing::execute(db(), R"(
    INSERT INTO thread_changes (id, thread_id, run_id, file_path, change_status, before_content,
        after_content, before_missing, truncated, binary, created_at) VALUES
      ('chg_old', 'thr_1', 'run_b', 'z', 'modified', 'x', 'y', 0, 0, 0, '2026-01-01T00:00:00.000Z'),
      ('chg_none', 'thr_1', NULL, 'a', 'deleted', 'x', NULL, 0, 0, 0, '2026-01-02T00:00:00.000Z'),
      ('chg_a', 'thr_1', 'run_a', 'a', 'added', NULL, 'y', 1, 1, 1, '2026-01-02T00:00:00.000Z'),
      ('chg_b2', 'thr_1', 'run_b', 'b', 'added', NULL, 'y', 1, 0, 0, '2026-01-02T00:00:00.000Z'),
      ('chg_b1', 'thr_1', 'run_b', 'B', 'added', NULL, 'y', 1, 0, 0, '2026-01-02T00:00:00.000Z');
  )");
  // The four changes of 2 January come before chg_old. Among them run_b precedes run_a, and the
  // change without a run comes last. Within run_b, path "B" precedes "b", because uppercase
  // letters have lower byte values.
  EXPECT_EQ(ids("list_thread_changes"),
            (std::vector<std::string>{"chg_b1", "chg_b2", "chg_a", "chg_none", "chg_old"}));
  // Index 2 is chg_a, whose three flags are stored as 1 and must be answered as true, not as
  // numbers.
  EXPECT_EQ(ok("list_thread_changes", {{"id", "thr_1"}})[2].dump(),
            R"({"id":"chg_a","threadId":"thr_1","runId":"run_a","filePath":"a",)"
            R"("changeStatus":"added","beforeContent":null,"afterContent":"y",)"
            R"("beforeMissing":true,"truncated":true,"binary":true,)"
            R"("createdAt":"2026-01-02T00:00:00.000Z"})");
}

// Whether every object in `value`, at every depth, writes its keys in ascending byte order.
bool keys_ascend(const Json& value) {
  // Recursion goes through arrays into their elements; scalars pass, and so do empty arrays and
  // objects.
  if (value.is_array()) return std::all_of(value.begin(), value.end(), keys_ascend);
  if (!value.is_object()) return true;
  const std::string* previous = nullptr;
  for (const auto& [key, member] : value.items()) {
    // Equal keys fail too, because the order must be strict. The null check lets the first key
    // pass, as it has no predecessor.
    if ((previous != nullptr && *previous >= key) || !keys_ascend(member)) return false;
    previous = &key;
  }
  return true;
}

TEST_F(ThreadContentsTest, RunStatesAreWrittenWithTheirKeysInAscendingOrder) {
  // One state that cannot be read as a run and one that can, so the key order is checked on the
  // replacement state as well.
  add_run("run_bad", "2026-01-02T00:00:00.000Z", R"({"not":"a run"})");
  add_run("run_good", "2026-01-01T00:00:00.000Z");
  const Json runs = ok("list_thread_runs", {{"id", "thr_1"}});
  ASSERT_EQ(runs.size(), 2u);
  // The well-formed run is the older one and so comes second. Its status proves that the loop
  // below tests a state that was really read and not a second replacement.
  EXPECT_EQ(runs[1]["status"], "done") << "the state reads";
  // Only the state is checked; the keys of the surrounding row follow another order.
  for (const auto& run : runs) EXPECT_TRUE(keys_ascend(run["state"])) << run["state"].dump();
}

TEST_F(ThreadContentsTest, RunsNewestFirstWithChildrenAndAMalformedStateQuarantined) {
  // Inserted oldest first, so an answer in insertion order would fail.
  add_run("run_old", "2026-01-01T00:00:00.000Z");
  add_run("run_bad", "2026-01-02T00:00:00.000Z", R"({"not":"a run"})");
  add_run("run_child", "2026-01-03T00:00:00.000Z", "", "'run_old'");
  Json runs = ok("list_thread_runs", {{"id", "thr_1"}});
  ASSERT_EQ(runs.size(), 3u);
  // The child is an entry of its own in the flat list, linked to its parent only through
  // parentRunId.
  EXPECT_EQ(runs[0]["id"], "run_child");
  EXPECT_EQ(runs[0]["parentRunId"], "run_old");
  // The row was stored with the status 'done', so the answer replaces the status along with the
  // state.
  EXPECT_EQ(runs[1]["status"], "error");
  EXPECT_EQ(runs[1]["state"]["flowName"], "Recovered run");
  EXPECT_EQ(runs[1]["state"]["error"],
            "This saved run was malformed and was quarantined during loading.");
  EXPECT_EQ(runs[2]["status"], "done");
  EXPECT_EQ(runs[2]["state"]["flowName"], "Build");
  EXPECT_EQ(db::testing::texts(db(), "SELECT state FROM agent_runs WHERE id = 'run_bad'")[0],
            R"({"not":"a run"})")
      << "the stored row is left alone";
}

TEST_F(ThreadContentsTest, DeleteWaitsForTheRegisteredRunThenTakesEverythingWithIt) {
  add_run("run_1", "2026-01-01T00:00:00.000Z");
  add_run("run_child", "2026-01-01T00:00:01.000Z", "", "'run_1'");
  db::testing::execute(db(), R"(
    INSERT INTO messages (id, thread_id, role, content) VALUES ('msg_1', 'thr_1', 'user', 'hi');
    INSERT INTO artifacts (id, project_id, thread_id, kind, slug, title)
      VALUES ('art_1', 'proj_code', 'thr_1', 'spec', 's', 'S');
  )");
  // From here until the removal below, thr_1 counts as having an active agent.
  auto run = register_run("thr_1");
  EXPECT_EQ(refusal("delete_thread", {{"id", "thr_1"}}),
            "409 Stop the active agent before deleting this thread");
  // Without a registered run the unknown id gets as far as the lookup and is a 404; the same id
  // with a run, just below, is a 409.
  EXPECT_EQ(refusal("delete_thread", {{"id", "thr_unknown_but_running"}}), "404 Thread not found");
  register_run("thr_unknown_but_running");
  EXPECT_EQ(refusal("delete_thread", {{"id", "thr_unknown_but_running"}}),
            "409 Stop the active agent before deleting this thread")
      << "the registry is asked before the database";
  // The refused deletions left both runs in place.
  EXPECT_EQ(ids("list_thread_runs").size(), 2u);

  // The run is finished and then taken out of the registry before the deletion is tried again.
  agent::finish_live_run(*run);
  agent::remove_live_run_if_same(env.live_runs, "thr_1", run->run_id);
  EXPECT_EQ(ok("delete_thread", {{"id", "thr_1"}}), nullptr);
  EXPECT_EQ(refusal("get_thread", {{"id", "thr_1"}}), "404 Thread not found");
  // Counts cannot be negative, so a sum of 0 proves that both tables are empty, child run
  // included.
  EXPECT_EQ(db::testing::integer(db(),
                                 "SELECT (SELECT count(*) FROM messages) + "
                                 "(SELECT count(*) FROM agent_runs)"),
            0);
  // The artifact outlives its thread and even keeps the thread's id, so code that reads artifacts
  // must cope with an id that no longer resolves.
  EXPECT_EQ(db::testing::texts(db(), "SELECT thread_id FROM artifacts"),
            std::vector<std::string>{"thr_1"});
  EXPECT_EQ(refusal("delete_thread", {{"id", "thr_1"}}), "404 Thread not found");
}

}  // namespace
}  // namespace vorlik::commands
