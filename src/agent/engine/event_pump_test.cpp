#include "agent/engine/event_pump.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "agent/engine/engine_test_support.hpp"
#include "agent/engine/run_channels.hpp"
#include "agent/engine/run_records.hpp"

namespace vorlik::agent {
namespace {

using namespace std::chrono_literals;

// Keeps every message with the moment it arrived; lets a test wait for a count.
class TimedChannel : public ipc::Channel {
 public:
  Result<void> send(ipc::Json message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back({Clock::now(), std::move(message)});
    arrived_.notify_all();
    return {};
  }
  bool wait_for_count(std::size_t count, Clock::duration bound = 30s) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, bound, [&] { return messages_.size() >= count; });
  }
  std::vector<std::pair<Clock::time_point, ipc::Json>> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<Clock::time_point, ipc::Json>> messages_;
};

// A run with one step, its queue, and a channel attached after the initial forced flush.
struct PumpedRun {
  explicit PumpedRun(PumpTimings timings = {}) {
    auto state = new_run_state("run-1", std::string(testing::kThreadId), "Build", "running");
    state.steps.push_back(records::RunStep{
        .id = "main", .agent_name = "Coder", .title = "Coder", .status = "pending"});
    auto reducer = init_reducer_state(std::move(state), live_run, db, nullptr, timings);
    flush_run_state(reducer, true);
    attach_subscriber(*live_run, channel);
    auto [tx, rx] = new_run_event_queue();
    sender.emplace(std::move(tx));
    final_state = spawn_event_pump(std::move(reducer), std::move(rx)).value();
  }
  void push(RunUpdate update) { push_event(*sender, std::move(update)); }
  std::string stored_state() { return db::testing::texts(*db, "SELECT state FROM agent_runs")[0]; }

  std::shared_ptr<db::Db> db = testing::thread_database();
  std::shared_ptr<LiveRun> live_run =
      std::make_shared<LiveRun>(LiveRunInfo{.run_id = "run-1", .thread_id = "thr_1"});
  std::shared_ptr<TimedChannel> channel = std::make_shared<TimedChannel>();
  std::optional<RunEventSender> sender;
  std::future<records::AgentRunState> final_state;
};

// The first words go out at once; what follows them waits for the debounce, and a change after
// a quiet debounce goes out at once again.
TEST(EventPump, TheFirstChangeIsPublishedAtOnceAndTheRestOneDebounceLater) {
  PumpedRun run(PumpTimings{.debounce = 300ms});
  ASSERT_TRUE(run.channel->wait_for_count(2));  // the replay: runStarted and the first snapshot
  const auto first_push = Clock::now();
  run.push(OutputDelta{"main", "x"});
  ASSERT_TRUE(run.channel->wait_for_count(3));
  EXPECT_LT(run.channel->messages()[2].first - first_push, 250ms);
  for (int i = 0; i < 49; ++i) run.push(OutputDelta{"main", "x"});

  ASSERT_TRUE(run.channel->wait_for_count(4));
  auto messages = run.channel->messages();
  EXPECT_GE(messages[3].first - messages[2].first, 300ms);
  EXPECT_EQ(messages[3].second["snapshot"]["steps"][0]["output"], std::string(50, 'x'));

  std::this_thread::sleep_for(400ms);
  ASSERT_EQ(run.channel->messages().size(), 4u);
  const auto quiet_push = Clock::now();
  run.push(OutputDelta{"main", "y"});
  ASSERT_TRUE(run.channel->wait_for_count(5));
  EXPECT_LT(run.channel->messages()[4].first - quiet_push, 250ms);

  run.sender.reset();
  EXPECT_EQ(run.final_state.get().steps[0].output, std::string(50, 'x') + "y");
}

// The reset before each model call goes out alone; the model's first words must not wait behind it.
TEST(EventPump, TheFirstWordsAfterAResetAreNotHeldBack) {
  PumpedRun run(PumpTimings{.debounce = 1h});
  ASSERT_TRUE(run.channel->wait_for_count(2));
  run.push(OutputReset{"main"});
  ASSERT_TRUE(run.channel->wait_for_count(3));
  run.push(OutputDelta{"main", "first"});
  ASSERT_TRUE(run.channel->wait_for_count(4, 10s));
  EXPECT_EQ(run.channel->messages()[3].second["snapshot"]["steps"][0]["output"], "first");
  run.sender.reset();
}

TEST(EventPump, AStepStartIsPublishedAndSavedAtOnce) {
  // A debounce longer than the test: after the first words, only forced updates can publish.
  PumpedRun run(PumpTimings{.debounce = 1h});
  ASSERT_TRUE(run.channel->wait_for_count(2));
  run.push(OutputDelta{"main", "y"});
  ASSERT_TRUE(run.channel->wait_for_count(3));
  for (int i = 0; i < 9; ++i) run.push(OutputDelta{"main", "y"});
  run.push(StepStarted{.step_id = "main", .iteration = 1});

  ASSERT_TRUE(run.channel->wait_for_count(4));
  const auto snapshot = run.channel->messages()[3].second["snapshot"];
  EXPECT_EQ(snapshot["steps"][0]["status"], "running");
  EXPECT_EQ(snapshot["steps"][0]["output"], std::string(10, 'y'));
  auto stored = records::parse_run_state(run.stored_state());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->steps[0].status, "running");
  EXPECT_EQ(stored->active_step_id, "main");
  run.sender.reset();
}

// Steps that end together cost one save and one snapshot of the state with all of them done.
TEST(EventPump, UpdatesTakenTogetherArePublishedAndSavedOnce) {
  auto state = new_run_state("run-1", std::string(testing::kThreadId), "Build", "running");
  for (const char* id : {"a", "b"}) {
    state.steps.push_back(records::RunStep{.id = id, .agent_name = id, .status = "pending"});
  }
  auto db = testing::thread_database();
  auto live_run = std::make_shared<LiveRun>(LiveRunInfo{.run_id = "run-1", .thread_id = "thr_1"});
  auto reducer = init_reducer_state(std::move(state), live_run, db, nullptr);
  flush_run_state(reducer, true);
  auto channel = std::make_shared<TimedChannel>();
  attach_subscriber(*live_run, channel);

  auto [sender, receiver] = new_run_event_queue();
  for (const char* id : {"a", "b"}) {
    push_event(sender, StepStarted{.step_id = id, .iteration = 1});
    push_event(sender, OutputDelta{id, "done"});
    push_event(sender, StepFinished{.step_id = id, .ok = true});
  }
  { auto gone = std::move(sender); }
  // On this thread, the queue already full and ended: one receive takes every update.
  const records::AgentRunState final_state =
      pump_run_events(std::move(reducer), std::move(receiver));

  const auto messages = channel->messages();
  ASSERT_EQ(messages.size(), 3u);  // the replay, then one snapshot
  for (const auto& step : messages[2].second["snapshot"]["steps"]) {
    EXPECT_EQ(step["status"], "done");
    EXPECT_EQ(step["output"], "done");
  }
  EXPECT_EQ(db::testing::texts(*db, "SELECT state FROM agent_runs")[0],
            records::write_run_state(final_state));
}

TEST(EventPump, EndsExactlyWhenTheLastProducerGoesAfterApplyingEverything) {
  PumpedRun run(PumpTimings{.debounce = 1h});
  auto sinks = std::make_optional(make_step_sinks(*run.sender, "main"));
  run.sender.reset();

  // A provider-like producer: reports from its own thread, then drops its sinks.
  std::thread provider([held = *sinks] {
    held.output("hello ");
    held.log("working");
    held.tool(ToolEvent{.call_id = "1", .name = "bash", .input = json{{"command", "ls"}}});
    held.output("world");
  });
  provider.join();
  EXPECT_EQ(run.final_state.wait_for(100ms), std::future_status::timeout);  // `sinks` still held
  sinks.reset();

  ASSERT_EQ(run.final_state.wait_for(30s), std::future_status::ready);
  const records::AgentRunState final_state = run.final_state.get();
  EXPECT_EQ(final_state.steps[0].output, "hello world");
  EXPECT_THAT(final_state.steps[0].logs,
              ::testing::ElementsAre("working", R"(→ bash({"command":"ls"}))"));
  // The pending changes were published on the way out.
  auto latest = latest_run_snapshot(*run.live_run);
  ASSERT_TRUE(latest);
  EXPECT_EQ(*latest, final_state);
}

}  // namespace
}  // namespace vorlik::agent
