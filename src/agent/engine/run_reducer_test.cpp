/*
 * Feeds run updates to the reducer one by one and checks the state, the stored row and the
 * published snapshot that result. A fixture sets up one run with a single step named plan, a
 * database and a live run. Updates go in through apply_run_update and change reducer.state in
 * memory; flush_run_state then saves and publishes that state, so tests of rows or snapshots flush
 * first. The order of updates matters within a test, since each builds on the texts, logs and open
 * tool calls left by those before it.
 */
#include "agent/engine/run_reducer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/engine/engine_test_support.hpp"
#include "agent/engine/run_records.hpp"
#include "core/json_text.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

struct Reducer {
  // The null tracker leaves changes untracked. The thread id has to be one the database accepts:
  // with another id, as the thr_missing tests show, the save fails.
  Reducer() {
    auto state = new_run_state("run-1", std::string(testing::kThreadId), "Build", "running");
    state.steps.push_back(records::RunStep{.id = "plan",
                                           .agent_name = "Planner",
                                           .provider = records::ProviderKind::codex,
                                           .model = "gpt",
                                           .effort = records::EffortLevel::high,
                                           .title = "Planner",
                                           .status = "pending"});
    reducer = init_reducer_state(
        std::move(state), std::make_shared<LiveRun>(LiveRunInfo{.run_id = "run-1"}), db, nullptr);
  }
  records::RunStep& step(std::size_t i = 0) { return reducer.state.steps.at(i); }
  bool apply(RunUpdate update) { return apply_run_update(reducer, std::move(update)); }
  // OutputSet replaces the text, so the argument is the whole length afterwards and not an
  // addition. The filler is ASCII, which makes characters and bytes the same number.
  void output_of_chars(std::size_t chars) { apply(OutputSet{"plan", std::string(chars, 'a')}); }

  std::shared_ptr<db::Db> db = testing::thread_database();
  ReducerState reducer;
};

TEST(RunReducer, OnlyStepLifeChangesAreForced) {
  Reducer r;
  // The cases run in order on one reducer, so the later ones meet a step that has already started.
  // The last one names a step that does not exist: it is dropped without forcing a flush, and the
  // step count at the end proves that nothing was added for it.
  const struct {
    RunUpdate update;
    bool forced;
  } cases[] = {
      {StepStarted{.step_id = "plan", .iteration = 1}, true},
      {OutputDelta{"plan", "x"}, false},
      {OutputReset{"plan"}, false},
      {ThoughtDelta{"plan", "x"}, false},
      {ThoughtReset{"plan"}, false},
      {LogLine{"plan", "x"}, false},
      {ToolEventUpdate{"plan", ToolEvent{.name = "bash"}}, false},
      {OutputSet{"plan", "x"}, true},
      {StepFinished{.step_id = "plan", .ok = true}, true},
      {OutputDelta{"unknown", "dropped"}, false},
  };
  for (const auto& c : cases) {
    // The index tells which alternative of the variant failed; both OutputDelta cases print 1.
    EXPECT_EQ(apply_run_update(r.reducer, c.update), c.forced) << c.update.index();
  }
  EXPECT_EQ(r.reducer.state.steps.size(), 1u);
}

TEST(RunReducer, StepStartUpdatesTheStepAndClearsTextsFromTheSecondPass) {
  Reducer r;
  // The effort here is a present outer optional around an empty inner one, which clears the step's
  // high effort. Leaving the field out would have kept it, as happens with the provider, still
  // codex below.
  r.apply(StepStarted{.step_id = "plan",
                      .name = "Builder",
                      .iteration = 1,
                      .effort = std::optional<records::EffortLevel>()});
  EXPECT_EQ(r.step().status, "running");
  EXPECT_EQ(r.step().title, "Builder");
  EXPECT_EQ(r.step().effort, std::nullopt);
  EXPECT_EQ(r.step().provider, records::ProviderKind::codex);
  EXPECT_EQ(r.reducer.state.active_step_id, "plan");
  const auto started_at = r.step().started_at;
  ASSERT_TRUE(started_at);

  r.apply(OutputDelta{"plan", "first pass"});
  r.apply(ThoughtDelta{"plan", "hmm"});
  // A repeated start of iteration 1 keeps the streamed texts; only the start of iteration 2 below
  // empties them. The first start time and the title survive both, the title because neither start
  // carries a name.
  r.apply(StepStarted{.step_id = "plan", .iteration = 1});
  EXPECT_EQ(r.step().output, "first pass");
  r.apply(
      StepStarted{.step_id = "plan", .iteration = 2, .provider = records::ProviderKind::claude});
  EXPECT_EQ(r.step().output, "");
  EXPECT_EQ(r.step().thought, "");
  EXPECT_EQ(r.step().iteration, 2);
  EXPECT_EQ(r.step().started_at, started_at);
  EXPECT_EQ(r.step().provider, records::ProviderKind::claude);
  EXPECT_EQ(r.step().title, "Builder");
}

TEST(RunReducer, StepFinishSetsStatusAndReplacesErrorAndUsage) {
  Reducer r;
  // ok is left at its default of false, so the step ends in error.
  r.apply(StepFinished{
      .step_id = "plan", .usage = records::StepUsage{.input_tokens = 3}, .error = "x"});
  EXPECT_EQ(r.step().status, "error");
  EXPECT_EQ(r.step().error, "x");
  // A second finish without usage or error removes the values of the first one instead of keeping
  // them. The status is still error, as it follows ok and not the presence of a message.
  r.apply(StepFinished{.step_id = "plan", .ok = false});
  EXPECT_EQ(r.step().status, "error");
  EXPECT_EQ(r.step().error, std::nullopt);
  EXPECT_EQ(r.step().usage, std::nullopt);
  EXPECT_TRUE(r.step().ended_at);
}

TEST(RunReducer, UnknownStepsAreCreatedOnlyFromAStartOrAKnownParent) {
  Reducer r;
  // The part before the # names the parent. plan exists, so plan#sub-1 is created even by a mere
  // delta; nobody#x has no such parent and is dropped, as is an unknown id without a #.
  r.apply(OutputDelta{"plan#sub-1", "child text"});
  r.apply(OutputDelta{"nobody", "dropped"});
  r.apply(LogLine{"nobody#x", "dropped too"});
  r.apply(StepStarted{.step_id = "review", .name = "Reviewer", .iteration = 1});
  r.apply(StepStarted{.step_id = "plan#low",
                      .iteration = 1,
                      .effort = std::optional<records::EffortLevel>(records::EffortLevel::low)});

  ASSERT_EQ(r.reducer.state.steps.size(), 4u);
  // References into the steps are taken only after the last update, because adding a step can move
  // the vector's elements.
  const records::RunStep& sub = r.step(1);
  EXPECT_EQ(sub.id, "plan#sub-1");
  EXPECT_EQ(sub.agent_name, "plan#sub-1");
  EXPECT_EQ(sub.title, "plan#sub-1");
  EXPECT_EQ(sub.provider, records::ProviderKind::codex);
  EXPECT_EQ(sub.model, "gpt");
  EXPECT_EQ(sub.effort, records::EffortLevel::high);
  // Created by a delta and not by a start, the child stays pending, while its provider, model and
  // effort are copied from plan.
  EXPECT_EQ(sub.status, "pending");
  EXPECT_EQ(sub.output, "child text");
  EXPECT_FALSE(sub.is_final);

  const records::RunStep& review = r.step(2);
  EXPECT_EQ(review.agent_name, "Reviewer");
  // With no parent to copy from, a started step falls back to claude, an empty model and no
  // effort.
  EXPECT_EQ(review.provider, records::ProviderKind::claude);
  EXPECT_EQ(review.model, "");
  EXPECT_EQ(review.effort, std::nullopt);
  EXPECT_EQ(review.status, "running");
  // The effort given in the start wins over the high effort inherited from plan.
  EXPECT_EQ(r.step(3).effort, records::EffortLevel::low);
}

TEST(RunReducer, LiveTextsStayWithinTheCapWithTheMarker) {
  const std::string marker(kTruncationMarker);
  {
    Reducer r;
    r.output_of_chars(127990);
    r.apply(OutputDelta{"plan", std::string(20, 'b')});
    // Room is left for 10 characters, fewer than the marker's 34, so none of the 20 new ones is
    // kept and the marker is added whole. The text then has 128024 characters: appending may pass
    // the cap by part of the marker.
    EXPECT_EQ(r.step().output, std::string(127990, 'a') + marker);
    r.apply(OutputDelta{"plan", "ignored"});
    EXPECT_TRUE(r.step().output.ends_with(marker));
    // After the marker further deltas are ignored until a reset empties the text and its count.
    r.apply(OutputReset{"plan"});
    r.apply(OutputDelta{"plan", "again"});
    EXPECT_EQ(r.step().output, "again");
  }
  {
    Reducer r;
    r.output_of_chars(200000);
    // A whole output is cut to make room for the marker: 128000 - 34 = 127966 characters stay.
    // Exactly 128000 characters, as set next, are not cut.
    EXPECT_EQ(r.step().output, std::string(127966, 'a') + marker);
    EXPECT_EQ(count_scalars(r.step().output), kLiveTextCap);
    r.output_of_chars(128000);
    EXPECT_EQ(r.step().output, std::string(128000, 'a'));
  }
  {
    // Room for 40 characters: 6 of the piece fit before the marker, whole characters only.
    Reducer r;
    r.apply(ThoughtDelta{"plan", std::string(127960, 't')});
    std::string piece;
    for (int i = 0; i < 50; ++i) piece += "\xC3\xA9";
    r.apply(ThoughtDelta{"plan", piece});
    // Six characters of two bytes each are the 12 bytes kept, and 127960 + 6 + 34 gives exactly
    // 128000. Counting bytes instead would cut at another place and could split a character.
    EXPECT_EQ(r.step().thought, std::string(127960, 't') + piece.substr(0, 12) + marker);
    EXPECT_TRUE(is_valid_utf8(r.step().thought));
  }
}

TEST(RunReducer, LogsKeepTheLast200LinesAndToolCallsFollowTheirLines) {
  Reducer r;
  r.apply(ToolEventUpdate{
      "plan", ToolEvent{.call_id = "first", .name = "bash", .input = json{{"command", "ls"}}}});
  for (int i = 2; i <= 4; ++i) r.apply(LogLine{"plan", "line " + std::to_string(i)});
  r.apply(ToolEventUpdate{"plan", ToolEvent{.call_id = "fifth",
                                            .name = "grep",
                                            .input = json{{"pattern", std::string(200, 'x')}}}});
  // These bring the total to 201 lines, so the oldest, which announced the call named first, falls
  // out and the others move up by one.
  for (int i = 6; i <= 201; ++i) r.apply(LogLine{"plan", "line " + std::to_string(i)});

  auto& logs = r.step().logs;
  ASSERT_EQ(logs.size(), 200u);
  EXPECT_EQ(logs.front(), "line 2");
  EXPECT_EQ(logs.back(), "line 201");

  r.apply(ToolEventUpdate{"plan", ToolEvent{.call_id = "fifth", .name = "grep", .result = "ok"}});
  // The fifth line now sits at index 3, and the result must find it there despite the shift. The
  // arguments are cut at 100 characters: 12 for the opening {"pattern":" and 88 of the x's.
  EXPECT_EQ(logs[3], "✓ grep({\"pattern\":\"" + std::string(88, 'x') + ")");
  r.apply(ToolEventUpdate{"plan", ToolEvent{.call_id = "first", .name = "bash", .result = "ok"}});
  // The line of this call is gone, so its result is added as a new line, without arguments.
  EXPECT_EQ(logs.back(), "✓ bash");
  r.apply(ToolEventUpdate{"plan", ToolEvent{.name = "read_file"}});
  EXPECT_EQ(logs.back(), "→ read_file({})");
  r.apply(ToolEventUpdate{"plan", ToolEvent{.name = "read_file", .result = "text"}});
  // Without a call id a result cannot be matched to its announcement, so it gets its own line. Had
  // it replaced the earlier one, the ({}) would still be there.
  EXPECT_EQ(logs.back(), "✓ read_file");
}

TEST(RunReducer, AToolThatFailedIsMarkedSo) {
  Reducer r;
  r.apply(
      ToolEventUpdate{"plan", ToolEvent{.call_id = "c", .name = "Bash", .input = json::object()}});
  r.apply(ToolEventUpdate{
      "plan", ToolEvent{.call_id = "c", .name = "Bash", .result = "Error: permission denied"}});
  r.apply(ToolEventUpdate{"plan", ToolEvent{.name = "grep", .result = "Error: bad pattern"}});
  // The first result has a matching call id and rewrites that line, keeping its arguments; the
  // second has none and is appended. The Error: prefix of the results is what turns the mark into
  // a cross.
  EXPECT_THAT(r.step().logs, ElementsAre("✗ Bash({})", "✗ grep"));
}

TEST(RunReducer, ToolArgumentsListTheirKeysInByteOrder) {
  Reducer r;
  r.apply(ToolEventUpdate{"plan", ToolEvent{.call_id = "c",
                                            .name = "write_file",
                                            .input = json{{"path", "a"}, {"content", "b"}}}});
  EXPECT_THAT(r.step().logs, ElementsAre(R"(→ write_file({"content":"b","path":"a"}))"));
}

TEST(RunReducer, FlushSavesWhenForcedOrAfterTheIntervalAndAlwaysPublishes) {
  Reducer r;
  Clock::time_point now{};
  // A hand-moved clock replaces the real one, so the test sets the time between saves exactly and
  // never sleeps.
  r.reducer.clock = [&] { return now; };
  const auto stored_status = [&] {
    return db::testing::texts(*r.db, "SELECT status FROM agent_runs");
  };
  const auto flush_with_status = [&](std::string status, bool force) {
    r.reducer.state.status = std::move(status);
    flush_run_state(r.reducer, force);
  };

  flush_with_status("first", false);  // never saved yet: due
  EXPECT_THAT(stored_status(), ElementsAre("first"));
  now += 1s;
  // A forced save also restarts the interval, which is now measured from 1 s.
  flush_with_status("forced", true);
  EXPECT_THAT(stored_status(), ElementsAre("forced"));
  now += 2s;
  // At 3 s exactly two seconds have passed since the forced save, which is not yet enough; one
  // millisecond more makes the save due.
  flush_with_status("at two seconds", false);
  EXPECT_THAT(stored_status(), ElementsAre("forced"));
  now += 1ms;
  flush_with_status("after two seconds", false);
  EXPECT_THAT(stored_status(), ElementsAre("after two seconds"));
  now -= 10s;  // a clock reading before the last save counts as no time passed
  flush_with_status("clock went back", false);
  EXPECT_THAT(stored_status(), ElementsAre("after two seconds"));

  auto latest = latest_run_snapshot(*r.reducer.live_run);
  ASSERT_TRUE(latest);
  // The snapshot carries the status that was not saved, so publishing does not depend on the
  // throttle.
  EXPECT_EQ(latest->status, "clock went back");
}

// The pump writes snapshots from the texts' kept JSON forms; after every update of each story the
// text must be the document form of the state, byte for byte.
TEST(RunReducer, LiveWriterWritesTheDocumentFormAfterEveryUpdate) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  // The stories cover escapes and control characters, characters split between deltas, an invalid
  // byte, replaced and reset texts, a second pass with a child step, and the cap. Each could leave
  // a kept JSON form out of step with its text.
  const std::vector<std::vector<RunUpdate>> stories = {
      {OutputDelta{"plan", "quote \" slash \\ "}, OutputDelta{"plan", "line\n\t"},
       ThoughtDelta{"plan", "thinking"}, LogLine{"plan", "log \x01"}},
      {OutputDelta{"plan", emoji.substr(0, 2)}, OutputDelta{"plan", emoji.substr(2)},
       OutputDelta{"plan", "caf\xC3"}, OutputDelta{"plan", "\xA9"}},
      {OutputDelta{"plan", "bad \xFF byte"}, OutputDelta{"plan", " more"}, OutputReset{"plan"},
       OutputDelta{"plan", "clean again"}},
      {OutputDelta{"plan", "short"}, OutputSet{"plan", "a whole new text of more length"},
       OutputDelta{"plan", "+"}, ThoughtDelta{"plan", "t"}, ThoughtReset{"plan"},
       ThoughtDelta{"plan", "u"}},
      {StepStarted{.step_id = "plan", .iteration = 1}, OutputDelta{"plan", "first pass"},
       StepStarted{.step_id = "plan", .iteration = 2}, OutputDelta{"plan", "second"},
       StepStarted{.step_id = "plan#sub", .iteration = 1}, OutputDelta{"plan#sub", "child"},
       StepFinished{.step_id = "plan", .ok = true}},
      {OutputDelta{"plan", std::string(kLiveTextCap - 3, 'x')}, OutputDelta{"plan", "overflowing"},
       OutputDelta{"plan", "ignored"}},
  };
  for (std::size_t story = 0; story < stories.size(); ++story) {
    Reducer r;
    EXPECT_EQ(write_live_run_state(r.reducer), records::write_run_state(r.reducer.state));
    for (std::size_t i = 0; i < stories[story].size(); ++i) {
      r.apply(stories[story][i]);
      // The expected text is built afresh from the state alone, so it shares none of the kept JSON
      // forms.
      ASSERT_EQ(write_live_run_state(r.reducer), to_json_text(to_json_value(r.reducer.state)))
          << "story " << story << ", update " << i;
    }
  }
}

// A due save of the state the row already holds writes nothing; a changed state, or one whose
// last save failed, is written again.
TEST(RunReducer, ADueSaveOfAnUnchangedStateWritesNothing) {
  Reducer r;
  const auto changes = [&] {
    // total_changes() counts the rows changed over the connection's lifetime, so an equal count
    // before and after a flush means that nothing was written.
    return db::testing::texts(*r.db, "SELECT CAST(total_changes() AS TEXT)").at(0);
  };
  flush_run_state(r.reducer, true);
  const std::string after_first = changes();
  // Force skips the wait but not the comparison with the text saved last.
  flush_run_state(r.reducer, true);
  EXPECT_EQ(changes(), after_first);
  r.apply(OutputDelta{"plan", "more"});
  flush_run_state(r.reducer, true);
  EXPECT_NE(changes(), after_first);
  EXPECT_THAT(db::testing::texts(*r.db, "SELECT state FROM agent_runs"),
              ElementsAre(records::write_run_state(r.reducer.state)));

  r.reducer.state.thread_id = "thr_missing";  // the insert of a fresh row then fails
  {
    // The lock is given back at the end of this block, before the flushes below save through the
    // same database.
    auto lock = db::lock_db(*r.db);
    ASSERT_TRUE(lock->execute("DELETE FROM agent_runs"));
  }
  ::testing::internal::CaptureStderr();
  flush_run_state(r.reducer, true);
  flush_run_state(r.reducer, true);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // One line per failure: the second flush has the same text as the first but tries again, since a
  // failed save does not count as stored.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

// A snapshot nobody holds any more takes a later copy of the state; one still held keeps the
// state it was published with.
TEST(RunReducer, APublishedSnapshotKeepsItsStateWhileHeld) {
  Reducer r;
  std::vector<std::pair<SharedRunState, records::AgentRunState>> held;
  for (int i = 0; i < 5; ++i) {
    r.apply(OutputDelta{"plan", std::to_string(i)});
    r.apply(LogLine{"plan", "line " + std::to_string(i)});
    flush_run_state(r.reducer, false);
    SharedRunState latest = r.reducer.live_run->state.latest_snapshot;
    EXPECT_EQ(*latest, r.reducer.state) << "flush " << i;
    // Snapshots 0, 2 and 4 stay held beside a copy of the state at that moment, while 1 and 3 are
    // let go. Both kinds of memory, reusable and not, thus come up in one run.
    if (i % 2 == 0) held.emplace_back(std::move(latest), r.reducer.state);
  }
  for (const auto& [snapshot, state] : held) EXPECT_EQ(*snapshot, state);
}

// Snapshots are written over the memory of older ones, copying only the steps changed since;
// whichever steps a story touches, every snapshot reads as the state it was published with.
TEST(RunReducer, SnapshotsWrittenOverOlderOnesEqualTheState) {
  const std::vector<std::vector<RunUpdate>> stories = {
      {OutputDelta{"plan", "a"}, StepStarted{.step_id = "plan#sub", .iteration = 1},
       OutputDelta{"plan#sub", "b"}, OutputDelta{"plan", "c"}, LogLine{"plan#sub", "d"},
       LogLine{"plan#sub", "e"}, OutputDelta{"plan", "f"}, StepFinished{.step_id = "plan#sub"}},
      {OutputDelta{"plan", std::string(kLiveTextCap - 3, 'x')}, OutputDelta{"plan", "overflowing"},
       OutputDelta{"plan", "ignored"}, LogLine{"plan", "g"}, OutputDelta{"plan", "ignored too"},
       OutputReset{"plan"}, OutputDelta{"plan", "h"}},
      {StepStarted{.step_id = "plan", .iteration = 1}, OutputDelta{"plan", "first pass"},
       ThoughtDelta{"plan", "i"}, StepStarted{.step_id = "plan", .iteration = 2},
       StepStarted{.step_id = "plan", .iteration = 3}, OutputSet{"plan", "whole"}},
  };
  for (std::size_t story = 0; story < stories.size(); ++story) {
    Reducer r;
    for (std::size_t i = 0; i < stories[story].size(); ++i) {
      r.apply(stories[story][i]);
      // Flushing after each update matters: the memory written over can hold the snapshot from two
      // updates ago, so steps touched by either of the last two must be copied.
      flush_run_state(r.reducer, false);
      // This handle ends with each round; kept longer, it would prevent the older snapshot's
      // memory from being reused.
      auto latest = latest_run_snapshot(*r.reducer.live_run);
      ASSERT_TRUE(latest);
      ASSERT_EQ(*latest, r.reducer.state) << "story " << story << ", update " << i;
    }
  }
}

TEST(RunReducer, FailedSaveIsReportedAndTheSnapshotStillGoesOut) {
  Reducer r;
  // The save fails on this thread id, yet flush_run_state returns normally and publishes.
  r.reducer.state.thread_id = "thr_missing";
  ::testing::internal::CaptureStderr();
  flush_run_state(r.reducer, true);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.starts_with("[agent] save_run failed: Database error: ")) << log;
  EXPECT_TRUE(latest_run_snapshot(*r.reducer.live_run));
}

}  // namespace
}  // namespace vorlik::agent
