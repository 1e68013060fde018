/*
 * Checks the JSON form of run events and their path from a run to its own channels and those of
 * its ancestors. Test channels stand in for the page: one records parsed messages and can be made
 * to fail, the other keeps shared messages as handed over. Most tests build a small run tree,
 * attach channels, publish events, then compare what arrived. The order of attaching and
 * publishing decides whether a channel is served by replay or by live delivery.
 */
#include "agent/engine/run_channels.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "core/json_text.hpp"

namespace vorlik::agent {
namespace {

using ::testing::ElementsAre;

// Records the text of every message; fails every send once told to.
class RecordingChannel : public ipc::Channel {
 public:
  // Only this form of send is overridden, so text messages are expected to arrive here through the
  // base class as parsed Json. The recorded text is therefore written again from that Json, not
  // the original bytes.
  Result<void> send(ipc::Json message) override {
    // Counted before the failure check, so failed sends show up in the total as well.
    ++attempts;
    if (failing) return fail(500, "page gone");
    texts.push_back(to_json_text(message));
    types.push_back(message["type"].get<std::string>());
    return {};
  }
  std::vector<std::string> texts;
  std::vector<std::string> types;
  int attempts = 0;
  bool failing = false;
};

// Everything but the ids is fixed, so two states built with the same ids are equal until a test
// changes one.
records::AgentRunState state_of(std::string run_id, std::optional<std::string> parent_run_id = {}) {
  records::AgentRunState state;
  state.run_id = std::move(run_id);
  state.thread_id = "t1";
  state.flow_name = "Build";
  state.status = "running";
  state.started_at = 1000;
  state.parent_run_id = std::move(parent_run_id);
  return state;
}

std::shared_ptr<LiveRun> top_run() {
  return std::make_shared<LiveRun>(LiveRunInfo{.run_id = "r1", .thread_id = "t1"});
}

// Sets the parent link through the constructor and the child link through add_child_run.
// Publishing climbs by the first; the label is what a childRunStarted event would carry.
std::shared_ptr<LiveRun> child_of(const std::shared_ptr<LiveRun>& parent, std::string run_id,
                                  std::optional<std::string> label = {}) {
  auto child = std::make_shared<LiveRun>(LiveRunInfo{.run_id = std::move(run_id),
                                                     .thread_id = parent->thread_id,
                                                     .parent_run_id = parent->run_id,
                                                     .spawn_label = std::move(label)},
                                         parent);
  add_child_run(*parent, child);
  return child;
}

TEST(RunEvents, WireFormsKeepTheirKeyOrder) {
  const struct {
    RunEvent event;
    std::string text;
  } cases[] = {
      {RunStarted{"t1", "r1"}, R"({"type":"runStarted","threadId":"t1","runId":"r1"})"},
      {AssistantMessage{"t1", "r1", "m1", "hi \"you\""},
       R"({"type":"assistantMessage","threadId":"t1","runId":"r1","messageId":"m1","text":"hi \"you\""})"},
      {RunFinished{"t1", "r1"}, R"({"type":"runFinished","threadId":"t1","runId":"r1"})"},
      {ChildRunStarted{"r1", "run_c", "t1", std::nullopt, "s1"},
       R"({"type":"childRunStarted","parentRunId":"r1","runId":"run_c","threadId":"t1","spawnLabel":null,"spawnStepId":"s1"})"},
      {ChildRunFinished{"r1", "run_c"},
       R"({"type":"childRunFinished","parentRunId":"r1","runId":"run_c"})"},
      {ChildRunError{"r1", "run_c", "boom"},
       R"({"type":"childRunError","parentRunId":"r1","runId":"run_c","message":"boom"})"},
      {RunError{"t1", "r1", "boom"},
       R"({"type":"runError","threadId":"t1","runId":"r1","message":"boom"})"},
      {StateSnapshot{share_run_state(state_of("r1"))},
       R"({"type":"stateSnapshot","snapshot":{"runId":"r1","threadId":"t1","flowId":null,"flowName":"Build","status":"running","steps":[],"activeStepId":null,"startedAt":1000,"endedAt":null,"error":null}})"},
      {ChildStateSnapshot{"r1", share_run_state(state_of("run_c", "r1"))},
       R"({"type":"childStateSnapshot","parentRunId":"r1","snapshot":{"runId":"run_c","threadId":"t1","flowId":null,"flowName":"Build","status":"running","steps":[],"activeStepId":null,"startedAt":1000,"endedAt":null,"error":null,"parentRunId":"r1"}})"},
  };
  // Compares text rather than Json values, so a change in key order fails too. The cases also fix
  // how absent values appear: spawnLabel and endedAt are written as null, while a state without a
  // parent has no parentRunId key at all.
  for (const auto& c : cases) EXPECT_EQ(to_json_text(to_json_value(c.event)), c.text);
}

TEST(RunChannels, LateSubscriberGetsTheStoryAndIsNotKept) {
  auto run = top_run();
  auto child = child_of(run, "run_c");
  publish_run_event(*run, StateSnapshot{share_run_state(state_of("r1"))});
  auto last = state_of("r1");
  last.status = "done";
  // Published on the child but stored in the parent too, which is where the later replay on the
  // top run finds it.
  publish_run_event(*child, StateSnapshot{share_run_state(state_of("run_c", "r1"))});
  // Replaces the first snapshot of r1, so the replay carries one stateSnapshot, with status done.
  publish_run_event(*run, StateSnapshot{share_run_state(last)});
  // Assistant messages are not kept in the run's state, which is why the replay expected below has
  // none.
  publish_run_event(*run, AssistantMessage{"t1", "r1", "m1", "answer"});
  publish_run_event(*run, RunFinished{"t1", "r1"});

  auto channel = std::make_shared<RecordingChannel>();
  attach_subscriber(*run, channel);
  EXPECT_THAT(channel->types,
              ElementsAre("runStarted", "stateSnapshot", "childStateSnapshot", "runFinished"));
  EXPECT_EQ(channel->texts[1], to_json_text(to_json_value(StateSnapshot{share_run_state(last)})));
  EXPECT_NE(channel->texts[2].find(R"("parentRunId":"r1")"), std::string::npos);

  // The run had ended when the channel was attached, so the channel was not registered and its
  // count stays at four.
  publish_run_event(*run, StateSnapshot{share_run_state(last)});
  EXPECT_EQ(channel->types.size(), 4u);
}

TEST(RunChannels, EarlySubscriberGetsRunStartedThenEveryLiveEvent) {
  auto run = top_run();
  auto channel = std::make_shared<RecordingChannel>();
  // The runStarted seen next is made by attach_subscriber itself; nothing has been published on
  // the run yet.
  attach_subscriber(*run, channel);
  EXPECT_THAT(channel->types, ElementsAre("runStarted"));

  auto child = child_of(run, "run_c");
  // Reaches the top channel as childRunStarted, with the parent id and spawn fields taken from the
  // child run rather than from the event.
  publish_run_event(*child, RunStarted{"t1", "run_c"});
  publish_run_event(*run, StateSnapshot{share_run_state(state_of("r1"))});
  publish_run_event(*run, AssistantMessage{"t1", "r1", "m1", "answer"});
  publish_run_event(*run, RunError{"t1", "r1", "stopped"});
  EXPECT_THAT(channel->types, ElementsAre("runStarted", "childRunStarted", "stateSnapshot",
                                          "assistantMessage", "runError"));
  EXPECT_EQ(
      channel->texts[1],
      R"({"type":"childRunStarted","parentRunId":"r1","runId":"run_c","threadId":"t1","spawnLabel":null,"spawnStepId":null})");
}

TEST(RunChannels, ChildEventsClimbTheWholeChain) {
  auto run = top_run();
  auto child = child_of(run, "run_c", "research");
  auto grandchild = child_of(child, "run_g");
  auto top_channel = std::make_shared<RecordingChannel>();
  attach_subscriber(*run, top_channel);

  publish_run_event(*child, StateSnapshot{share_run_state(state_of("run_c", "r1"))});
  auto newer = state_of("run_c", "r1");
  newer.status = "done";
  // A second snapshot of the same child overwrites the stored one but is still sent live, hence
  // two stored pairs and three childStateSnapshot messages below.
  publish_run_event(*child, StateSnapshot{share_run_state(newer)});
  publish_run_event(*grandchild, StateSnapshot{share_run_state(state_of("run_g", "run_c"))});
  // Dropped at the first hop, so neither the child nor the top run gets to see it.
  publish_run_event(*grandchild, AssistantMessage{"t1", "run_g", "m", "x"});
  publish_run_event(*grandchild, RunError{"t1", "run_g", "M"});

  {
    // The inner scope releases the lock before attach_subscriber below takes the same one; holding
    // it longer would block the test.
    std::lock_guard lock(run->state_mutex);
    const auto& pairs = run->state.child_snapshots;
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, "run_c");
    EXPECT_EQ(*pairs[0].second, newer);
    EXPECT_EQ(pairs[1].first, "run_g");
  }
  {
    std::lock_guard lock(child->state_mutex);
    // The middle run stores only its own descendant; its own state is kept as latest_snapshot
    // instead.
    ASSERT_EQ(child->state.child_snapshots.size(), 1u);
    EXPECT_EQ(child->state.child_snapshots[0].first, "run_g");
  }
  EXPECT_THAT(top_channel->types,
              ElementsAre("runStarted", "childStateSnapshot", "childStateSnapshot",
                          "childStateSnapshot", "childRunError"));
  // The error names run_c as parent although it arrives on r1's channel, because the ids are set
  // at the first hop and later hops pass the event on unchanged.
  EXPECT_EQ(top_channel->texts.back(),
            R"({"type":"childRunError","parentRunId":"run_c","runId":"run_g","message":"M"})");

  // Replay names each descendant's own parent.
  auto late = std::make_shared<RecordingChannel>();
  attach_subscriber(*run, late);
  // The three are runStarted, the newer run_c state and the run_g state. The grandchild's error is
  // not replayed, as only a run's own terminal event is stored.
  ASSERT_EQ(late->texts.size(), 3u);
  EXPECT_NE(late->texts[2].find(R"("parentRunId":"run_c","snapshot")"), std::string::npos);
}

// A snapshot handed over already written reaches every channel of the chain as the event's own
// form would.
TEST(RunChannels, WrittenSnapshotsMatchTheEventForms) {
  auto run = top_run();
  auto child = child_of(run, "run_c");
  auto top_channel = std::make_shared<RecordingChannel>();
  auto child_channel = std::make_shared<RecordingChannel>();
  attach_subscriber(*run, top_channel);
  attach_subscriber(*child, child_channel);

  auto state = state_of("run_c", "r1");
  // The quotes and the newline need escaping, so text that was escaped twice or not at all would
  // show up in the comparison.
  state.steps.push_back(records::RunStep{.id = "s", .output = "text \"quoted\"\n"});
  auto text = std::make_shared<const std::string>(records::write_run_state(state));
  const auto snapshot = share_run_state(state);
  publish_run_event(*child, StateSnapshot{snapshot}, text);

  EXPECT_EQ(child_channel->texts.back(), write_json_text(RunEvent{StateSnapshot{snapshot}}));
  // The same written state has to serve here inside a different frame, with type
  // childStateSnapshot and the parent's id in front.
  EXPECT_EQ(top_channel->texts.back(),
            write_json_text(RunEvent{ChildStateSnapshot{"r1", snapshot}}));
}

// Keeps each message as it was handed over.
class SharingChannel : public ipc::Channel {
 public:
  // Failing here keeps a message handed over as Json out of the records, so the list holds only
  // what came through send_shared.
  Result<void> send(ipc::Json) override { return fail(500, "a message that was not text"); }
  Result<void> send_shared(SharedText message) override {
    messages.push_back(std::move(message));
    return {};
  }
  std::vector<SharedText> messages;
};

// A state of megabytes reaches every channel along the chain as the one text that was written.
TEST(RunChannels, AWrittenSnapshotIsSharedByEveryChannelNotCopied) {
  auto run = top_run();
  auto child = child_of(run, "run_c");
  std::vector<std::shared_ptr<SharingChannel>> channels;
  // The child gets two channels, so its delivery covers both a copied message and the moved last
  // one; the top run's single channel covers the text passed up the chain.
  for (auto* owner : {run.get(), child.get(), child.get()}) {
    channels.push_back(std::make_shared<SharingChannel>());
    attach_subscriber(*owner, channels.back());
  }

  const auto snapshot = share_run_state(state_of("run_c", "r1"));
  auto text = std::make_shared<const std::string>(records::write_run_state(*snapshot));
  publish_run_event(*child, StateSnapshot{snapshot}, text);

  // Listed in the order the channels were attached: the top run's child form first, then the
  // child's own form twice.
  const std::string forms[] = {write_json_text(RunEvent{ChildStateSnapshot{"r1", snapshot}}),
                               write_json_text(RunEvent{StateSnapshot{snapshot}}),
                               write_json_text(RunEvent{StateSnapshot{snapshot}})};
  for (std::size_t i = 0; i < channels.size(); ++i) {
    SCOPED_TRACE(i);
    // The last message is the published snapshot, whatever the replay may have left before it.
    const SharedText& sent = channels[i]->messages.back();
    // Comparing shared pointers tests identity, not equal contents, so a copied body would fail
    // even with the same text.
    EXPECT_EQ(sent.body, text);
    // Works on a copy because the recorded message is const here.
    EXPECT_EQ(SharedText(sent).into_string(), forms[i]);
  }
}

TEST(RunChannels, AChannelThatFailsOnceIsNeverTriedAgain) {
  auto run = top_run();
  auto flaky = std::make_shared<RecordingChannel>();
  auto steady = std::make_shared<RecordingChannel>();
  attach_subscriber(*run, flaky);
  attach_subscriber(*run, steady);

  flaky->failing = true;
  publish_run_event(*run, StateSnapshot{share_run_state(state_of("r1"))});
  // The channel would accept messages again, so a missing third attempt shows that it was removed
  // and not merely failing.
  flaky->failing = false;
  publish_run_event(*run, RunFinished{"t1", "r1"});

  EXPECT_EQ(flaky->attempts, 2);  // the replay's runStarted and the failed snapshot
  // Removing the first channel moves this one from index 1 to 0 in the middle of delivery, and it
  // must still get that same snapshot exactly once.
  EXPECT_THAT(steady->types, ElementsAre("runStarted", "stateSnapshot", "runFinished"));
}

TEST(RunChannels, AChannelFailingDuringReplayIsKeptUntilItsNextFailedSend) {
  auto run = top_run();
  auto channel = std::make_shared<RecordingChannel>();
  channel->failing = true;
  attach_subscriber(*run, channel);
  publish_run_event(*run, StateSnapshot{share_run_state(state_of("r1"))});
  // The first attempt is the replay's runStarted, whose failure is ignored; the second is the
  // snapshot, whose failure removes the channel.
  EXPECT_EQ(channel->attempts, 2);
  // Declared after run, so it is released before the run and its mutex can be destroyed.
  std::lock_guard lock(run->state_mutex);
  EXPECT_TRUE(run->state.subscribers.empty());
}

}  // namespace
}  // namespace vorlik::agent
