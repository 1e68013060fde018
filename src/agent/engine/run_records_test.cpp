/*
 * Checks the run records against a database that already holds one thread, and the pure helpers on
 * values built in place. The database tests read columns back with plain SQL, so they check the
 * stored row and not just the returned result.
 */
#include "agent/engine/run_records.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "agent/engine/engine_test_support.hpp"
#include "core/json.hpp"
#include "db/repos/agent_runs.hpp"
#include "db/repos/threads.hpp"

namespace vorlik::agent {
namespace {

using db::testing::texts;
using testing::kThreadId;

// Sets only the two fields that history_transcript reads.
db::Message message(std::string role, std::string content) {
  return db::Message{.role = std::move(role), .content = std::move(content)};
}

TEST(RunRecords, SavingARunKeepsOneRowWithItsFirstTimeAndNoMessageId) {
  auto db = testing::thread_database();
  auto state = new_run_state("run-1", std::string(kThreadId), "Build", "running");
  {
    auto lock = db::lock_db(*db);
    // Inserts the row directly because save_run cannot give a message id; the saves below must
    // then clear "msg_1".
    ASSERT_TRUE(db::upsert_agent_run_row(lock.connection(), state, records::write_run_state(state),
                                         "msg_1"));
  }
  const auto created = texts(*db, "SELECT created_at FROM agent_runs");
  state.status = "done";
  // Set after the first insert, to show that the flow id column stays as first written while the
  // stored state takes the new value.
  state.flow_id = "flow_later";
  ASSERT_TRUE(save_run(*db, state));
  // The second save is identical and must still succeed on the existing row.
  ASSERT_TRUE(save_run(*db, state));

  EXPECT_EQ(texts(*db, "SELECT created_at FROM agent_runs"), created);
  EXPECT_EQ(texts(*db,
                  "SELECT status || '|' || coalesce(message_id, 'NULL') || '|' || "
                  "coalesce(flow_id, 'NULL') FROM agent_runs"),
            std::vector<std::string>{"done|NULL|NULL"});
  // The column is NULL, yet the parsed state equals the one in memory, "flow_later" included.
  auto stored = records::parse_run_state(texts(*db, "SELECT state FROM agent_runs")[0]);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, state);
}

TEST(RunRecords, SavingForAnUnknownThreadIsADatabaseError) {
  auto db = testing::thread_database();
  // Everything but the thread is valid, so the failure comes from the thread id the database does
  // not know.
  auto saved = save_run(*db, new_run_state("run-1", "thr_missing", "Build", "running"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().status, 500);
  EXPECT_TRUE(saved.error().message.starts_with("Database error: ")) << saved.error().message;
}

TEST(RunRecords, TranscriptKeepsTheLastTwelveMeaningfulLines) {
  EXPECT_EQ(history_transcript({}), "");
  // Covers trimming, a skipped role, a user line left empty by trimming, and an empty assistant
  // line, which is kept because its label alone is long enough.
  EXPECT_EQ(history_transcript({message("user", "  hi  "), message("system", "ignored"),
                                message("user", " \n "), message("assistant", "")}),
            "User: hi\n\nAssistant: ");

  std::vector<db::Message> twenty;
  for (int i = 0; i < 20; ++i) {
    twenty.push_back(message(i % 2 ? "assistant" : "user", "message " + std::to_string(i)));
  }
  const std::string transcript = history_transcript(twenty);
  // Messages 8 to 19 are the last twelve; even numbers are the user's, so the first line is "User:
  // message 8".
  EXPECT_TRUE(transcript.starts_with("User: message 8\n\n")) << transcript;
  EXPECT_TRUE(transcript.ends_with("\n\nAssistant: message 19")) << transcript;
  // Twelve lines have eleven separators of two newlines each, hence 22.
  EXPECT_EQ(std::count(transcript.begin(), transcript.end(), '\n'), 22);
}

TEST(RunRecords, UserMessageAndThreadTouch) {
  auto db = testing::thread_database();
  auto saved = save_user_message(
      *db, db::NewMessage{.thread_id = std::string(kThreadId), .role = "user", .content = "hi"});
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_TRUE(saved->id.starts_with("msg_"));
  EXPECT_FALSE(saved->created_at.empty());

  ASSERT_TRUE(db::touch_thread_row(*db, kThreadId));
  // Touching a thread that does not exist counts as success, not as an error.
  ASSERT_TRUE(db::touch_thread_row(*db, "thr_missing"));
  EXPECT_NE(texts(*db, "SELECT updated_at FROM threads")[0], "2000-01-01T00:00:00.000Z");
}

TEST(RunRecords, FinishRunningStepsTouchesOnlyRunningSteps) {
  auto state = new_run_state("r", "t", "Build", "running");
  // Set before the call, since the steps copy it.
  state.ended_at = 42;
  for (const char* status : {"running", "done", "pending"}) {
    state.steps.push_back(records::RunStep{.id = status, .status = status, .error = "kept"});
  }
  // No error is given, so the running step must keep its "kept".
  finish_running_steps(state, "skipped", std::nullopt);
  EXPECT_EQ(state.steps[0].status, "skipped");
  EXPECT_EQ(state.steps[0].error, "kept");
  EXPECT_EQ(state.steps[0].ended_at, 42);
  EXPECT_EQ(state.steps[1].status, "done");
  EXPECT_EQ(state.steps[1].ended_at, std::nullopt);

  // Runs the helper again with an error, which must replace the old text.
  state.steps[2].status = "running";
  finish_running_steps(state, "error", "stopped");
  EXPECT_EQ(state.steps[2].error, "stopped");
}

TEST(RunRecords, UniqueFlowStepsDropsEmptyAndRepeatedIds) {
  struct Step {
    std::string id;
    int order;
  };
  // The second "a" and the empty id go. The `order` values 0 and 2 show that the first "a" won and
  // that the order is kept.
  const std::vector<Step> steps{{"a", 0}, {"", 1}, {"b", 2}, {"a", 3}};
  auto kept = unique_flow_steps(std::span<const Step>(steps));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0]->order, 0);
  EXPECT_EQ(kept[1]->order, 2);
}

}  // namespace
}  // namespace vorlik::agent
