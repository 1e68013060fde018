/*
 * Checks the run event queue through its public handles: what happens to pushes at the cap, what
 * wakes a waiting consumer, and how the stream ends. The tests at the cap fill the queue with step
 * starts, which cannot be evicted, and place a few text or log updates among them. They then read
 * everything back and compare positions. Reading back drops the last sender first, so such a test
 * can push nothing afterwards. The timing tests push or drop producers from a second thread.
 */
#include "agent/engine/run_event_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace vorlik::agent {
namespace {

using namespace std::chrono_literals;

// Everything still queued, in order, once the given sender (the last producer) is gone.
std::vector<RunUpdate> drain(std::optional<RunEventSender>& sender, RunEventReceiver& receiver) {
  // The sender has to go first: with a producer left, the last receive would run into its deadline
  // and report `timed_out`, not `ended`.
  sender.reset();
  std::vector<RunUpdate> updates;
  for (;;) {
    auto received = receiver.receive(deadline_after(10s));
    if (received.status != ReceiveStatus::update) {
      EXPECT_EQ(received.status, ReceiveStatus::ended);
      return updates;
    }
    updates.push_back(std::move(*received.update));
  }
}

// Both ends are optional so that a test can drop either one at a chosen moment, which is how the
// end of the stream and a vanished consumer are produced.
struct Queue {
  Queue() {
    auto [tx, rx] = new_run_event_queue();
    // Both handles are moved out of the pair, as a receiver cannot be copied.
    sender.emplace(std::move(tx));
    receiver.emplace(std::move(rx));
  }
  void push(RunUpdate update) { push_event(*sender, std::move(update)); }
  // Fills the queue to `count` updates with step starts (which are never evicted).
  void fill_structural(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) push(StepStarted{.step_id = "s" + std::to_string(i)});
  }
  // Leaves `sender` empty, so a later push() would dereference an empty optional.
  std::vector<RunUpdate> drained() { return drain(sender, *receiver); }

  std::optional<RunEventSender> sender;
  std::optional<RunEventReceiver> receiver;
};

// Queue stays a type of its own so that one test can also make several queues in a loop.
struct QueueFixture : ::testing::Test, Queue {};

TEST_F(QueueFixture, BelowTheCapEveryUpdateIsAppended) {
  // One place is left, which "x" takes as an update of its own.
  fill_structural(kRunEventQueueCap - 1);
  push(OutputDelta{"a", "x"});
  push(OutputDelta{"a", "y"});  // the queue is full now: merged into the previous delta
  auto updates = drained();
  ASSERT_EQ(updates.size(), kRunEventQueueCap);
  EXPECT_EQ(std::get<OutputDelta>(updates.back()).text, "xy");
}

TEST_F(QueueFixture, AtTheCapDeltasMergeUpToTheMergeSize) {
  push(LogLine{"a", "oldest line"});
  // With the log line and the long delta, this makes exactly the cap.
  fill_structural(kRunEventQueueCap - 2);
  push(OutputDelta{"a", std::string(65000, 'x')});
  push(OutputDelta{"a", std::string(536, 'y')});  // exactly 65,536 bytes together
  push(OutputDelta{"a", "z"});                    // one byte too many: the log line goes
  auto updates = drained();
  ASSERT_EQ(updates.size(), kRunEventQueueCap);
  // The log line at the front is gone, so the merged delta has moved to the last place but one and
  // "z" follows it.
  EXPECT_TRUE(std::holds_alternative<StepStarted>(updates.front()));
  EXPECT_EQ(std::get<OutputDelta>(updates[kRunEventQueueCap - 2]).text.size(), 65536u);
  EXPECT_EQ(std::get<OutputDelta>(updates.back()).text, "z");
}

TEST_F(QueueFixture, AtTheCapOnlyDeltasOfOneKindAndStepMerge) {
  const struct {
    RunUpdate newest_queued;
    RunUpdate incoming;
  } cases[] = {
      {OutputDelta{"a", "out"}, ThoughtDelta{"a", "thought"}},
      {OutputDelta{"a", "out"}, OutputDelta{"b", "other step"}},
      {ThoughtDelta{"a", "t"}, ThoughtDelta{"a\xC3", "bytes differ"}},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh queue, since draining drops its only sender.
    Queue queue;
    queue.push(LogLine{"a", "oldest line"});
    queue.fill_structural(kRunEventQueueCap - 2);
    queue.push(c.newest_queued);
    queue.push(c.incoming);
    auto updates = queue.drained();
    ASSERT_EQ(updates.size(), kRunEventQueueCap);
    // The oldest text or log update made room; nothing was merged.
    EXPECT_TRUE(std::holds_alternative<StepStarted>(updates.front()));
    // The kind alone is compared here: the queued delta is still an update of its own, one place
    // before the incoming one.
    EXPECT_EQ(updates[kRunEventQueueCap - 2].index(), c.newest_queued.index());
    EXPECT_EQ(update_step_id(updates.back()), update_step_id(c.incoming));
  }
}

TEST_F(QueueFixture, AtTheCapADeltaMergesOnlyIntoTheNewestUpdateOfAll) {
  push(OutputDelta{"a", "x"});
  // The queue is exactly full, with "x" at the front and step starts behind it.
  fill_structural(kRunEventQueueCap - 1);
  push(OutputDelta{"a", "y"});  // a step start came after "x": "x" makes room instead
  auto updates = drained();
  ASSERT_EQ(updates.size(), kRunEventQueueCap);
  EXPECT_TRUE(std::holds_alternative<StepStarted>(updates.front()));
  EXPECT_EQ(std::get<OutputDelta>(updates.back()).text, "y");
}

TEST_F(QueueFixture, EvictionTakesTheOldestTextAndKeepsTheOrderOfTheRest) {
  push(StepStarted{.step_id = "first"});
  push(LogLine{"a", "old line"});
  push(StepStarted{.step_id = "second"});
  push(OutputDelta{"a", "newer text"});
  // Four updates are in already, so this fills the queue to the cap.
  fill_structural(kRunEventQueueCap - 4);
  // A step's end needs room too: "old line" at position 1 goes, although it is not at the front,
  // and "newer text" moves from position 3 to 2.
  push(StepFinished{.step_id = "a", .ok = true});
  auto updates = drained();
  ASSERT_EQ(updates.size(), kRunEventQueueCap);
  EXPECT_EQ(update_step_id(updates[0]), "first");
  EXPECT_EQ(update_step_id(updates[1]), "second");
  EXPECT_EQ(std::get<OutputDelta>(updates[2]).text, "newer text");
  EXPECT_TRUE(std::holds_alternative<StepFinished>(updates.back()));
}

TEST_F(QueueFixture, WithNothingToEvictTextIsLostButStepStartsAndEndsStillGoIn) {
  fill_structural(kRunEventQueueCap - 1);
  // A tool event takes the last place. It is neither a text delta nor a log line, so nothing in
  // the queue can be evicted from here on.
  push(ToolEventUpdate{"a", ToolEvent{.call_id = "c1", .name = "bash"}});
  push(LogLine{"a", "lost"});
  push(OutputDelta{"a", "lost too"});
  push(StepFinished{.step_id = "a", .ok = true});
  push(StepStarted{.step_id = "b", .iteration = 1});
  auto updates = drained();
  // Of the four pushes at the cap, the two text updates are dropped and the step's end and start
  // go in, which gives the cap plus two.
  ASSERT_EQ(updates.size(), kRunEventQueueCap + 2);
  EXPECT_TRUE(std::holds_alternative<ToolEventUpdate>(updates[kRunEventQueueCap - 1]));
  EXPECT_TRUE(std::holds_alternative<StepFinished>(updates[kRunEventQueueCap]));
  EXPECT_EQ(update_step_id(updates.back()), "b");
}

TEST_F(QueueFixture, PushesAfterCloseAreDiscardedSilently) {
  // The sinks take a copy of the sender, so there are producers besides the fixture's own when the
  // receiver closes.
  auto sinks = make_step_sinks(*sender, "a");
  receiver->close();
  sinks.output("late");
  push(StepFinished{.step_id = "a"});
  // Destroying the receiver after closing it must leave the producers usable: they hold the core
  // through shared pointers of their own.
  receiver.reset();
  sinks.log("after the receiver is gone");
}

// With a snapshot due, text waits for the deadline while a step's start wakes the consumer.
TEST_F(QueueFixture, WithADeadlineOnlyMoreThanTextWakesTheConsumer) {
  const auto receive_after_push = [&](RunUpdate update, std::chrono::milliseconds deadline) {
    std::thread pusher([&] {
      std::this_thread::sleep_for(20ms);
      push_event(*sender, std::move(update));
    });
    const auto started = Clock::now();
    auto received = receiver->receive_all(deadline_after(deadline));
    // The thread uses the lambda's own parameter by reference, so it must be joined before the
    // lambda returns.
    pusher.join();
    EXPECT_EQ(received.status, ReceiveStatus::update);
    EXPECT_EQ(received.updates.size(), 1u);
    return Clock::now() - started;
  };
  // The push comes after about 20 ms, so a consumer woken by text would return far too early. The
  // bound is 10 ms below the deadline to allow for the clock being started separately.
  EXPECT_GE(receive_after_push(OutputDelta{"a", "text"}, 300ms), 290ms);
  // Here the wake-up must come from the push: waiting out the deadline would take 60 s.
  EXPECT_LT(receive_after_push(StepStarted{.step_id = "a"}, 60s), 30s);
}

TEST_F(QueueFixture, ReceiveAllTakesTheWholeQueueInOrderThenTheEnd) {
  push(OutputDelta{"a", "x"});
  push(StepStarted{.step_id = "b"});
  push(LogLine{"a", "l"});
  auto all = receiver->receive_all(no_deadline);
  ASSERT_EQ(all.status, ReceiveStatus::update);
  std::vector<std::size_t> kinds;
  for (const auto& update : all.updates) kinds.push_back(update.index());
  EXPECT_EQ(kinds, (std::vector<std::size_t>{RunUpdate(OutputDelta{}).index(),
                                             RunUpdate(StepStarted{}).index(),
                                             RunUpdate(LogLine{}).index()}));
  // An empty queue with a producer left is a timeout; the same queue without one, just below, is
  // the end.
  EXPECT_EQ(receiver->receive_all(deadline_after(20ms)).status, ReceiveStatus::timed_out);
  sender.reset();
  EXPECT_EQ(receiver->receive_all(deadline_after(60s)).status, ReceiveStatus::ended);
}

TEST_F(QueueFixture, StepSinksHoldSixProducersAndTheConsumerWakesWhenTheLastGoes) {
  auto sinks = std::make_optional(make_step_sinks(*sender, "a"));
  // From here on only the sinks' own producers keep the stream open.
  sender.reset();
  sinks->output("o");
  sinks->output_reset();
  sinks->thought("t");
  sinks->thought_reset();
  sinks->log("l");
  sinks->tool(ToolEvent{.call_id = "c", .name = "read_file"});

  std::vector<std::size_t> kinds;
  for (int i = 0; i < 6; ++i)
    kinds.push_back(receiver->receive(deadline_after(10s)).update->index());
  // The variant positions of the six kinds, in the order in which the sinks were called.
  EXPECT_EQ(kinds, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));
  // The queue is empty but the sinks are alive, so the stream has not ended.
  EXPECT_EQ(receiver->receive(deadline_after(20ms)).status, ReceiveStatus::timed_out);

  // Drops the sinks while the consumer is already waiting, so the end has to wake it rather than
  // be found on entry.
  std::thread dropper([&] {
    std::this_thread::sleep_for(20ms);
    sinks.reset();
  });
  EXPECT_EQ(receiver->receive(deadline_after(60s)).status, ReceiveStatus::ended);
  dropper.join();
}

}  // namespace
}  // namespace vorlik::agent
