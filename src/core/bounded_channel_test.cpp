/*
 * Exercises the bounded channel first on one thread, for order and capacity, then with threads
 * that block until a close, a stop or a dropped receiver releases them, and last under load from
 * several senders and receivers. Short deadlines mark waits that should time out; long ones or
 * none mark waits that something else should end.
 */
#include "core/bounded_channel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vorlik {
namespace {

using namespace std::chrono_literals;

TEST(BoundedChannel, KeepsOrderAndRefusesBeyondCapacity) {
  BoundedChannel<std::string> channel(2);
  ASSERT_TRUE(channel.try_send("a"));
  ASSERT_TRUE(channel.send("b", {}, deadline_after(1s)));

  std::string kept = "c";
  // std::move is only a cast here. The string is moved when it is queued, so the same one can be
  // offered twice and still be compared below.
  EXPECT_EQ(channel.try_send(std::move(kept)).error(), ChannelError::full);
  EXPECT_EQ(channel.send(std::move(kept), {}, deadline_after(10ms)).error(),
            ChannelError::timed_out);
  EXPECT_EQ(kept, "c") << "a refused value stays with its sender";

  EXPECT_EQ(channel.receive({}, deadline_after(1s)).value(), "a");
  EXPECT_EQ(channel.receive({}, deadline_after(1s)).value(), "b");
  EXPECT_EQ(channel.receive({}, deadline_after(10ms)).error(), ChannelError::timed_out);
}

TEST(BoundedChannel, CloseDeliversWhatIsQueuedThenReportsClosed) {
  BoundedChannel<int> channel(1);
  ASSERT_TRUE(channel.try_send(1));
  std::jthread blocked_sender([&] {
    // Waits for room until the close releases it.
    EXPECT_EQ(channel.send(2, {}, no_deadline).error(), ChannelError::closed);
  });
  std::this_thread::sleep_for(20ms);
  channel.close();
  blocked_sender.join();

  EXPECT_EQ(channel.try_send(3).error(), ChannelError::closed);
  EXPECT_EQ(channel.receive({}, deadline_after(1s)).value(), 1);
  // Needs no deadline: on a closed, empty channel the wait is over at once.
  EXPECT_EQ(channel.receive({}, no_deadline).error(), ChannelError::closed);
}

TEST(BoundedChannel, StopEndsBlockedWaits) {
  BoundedChannel<int> channel(1);
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  EXPECT_EQ(channel.receive(stop.get_token(), no_deadline).error(), ChannelError::stopped);
  // The stop was already requested by now, so this half covers a full channel with a token that is
  // stopped before the wait begins.
  ASSERT_TRUE(channel.try_send(1));
  EXPECT_EQ(channel.send(2, stop.get_token(), no_deadline).error(), ChannelError::stopped);
}

TEST(BoundedChannel, DroppingTheReceiverReleasesABlockedProducer) {
  auto channel = std::make_shared<BoundedChannel<int>>(1);
  auto receiver = std::make_unique<Receiver<int>>(channel);
  // The producer's own shared pointer keeps the channel alive after the receiver is dropped.
  std::jthread producer([channel] {
    int sent = 0;
    while (channel->send(int(sent), {}, no_deadline)) ++sent;
    // The sends of 0 and 1 succeed: 0 is received and 1 refills the single slot. The third waits
    // until the close refuses it.
    EXPECT_EQ(sent, 2);
  });
  EXPECT_EQ(receiver->receive({}, deadline_after(30s)).value(), 0);
  // Without the pause the close could come before 1 is queued, and the count would end at 1.
  std::this_thread::sleep_for(20ms);  // the producer fills the channel again and blocks
  receiver.reset();
}

TEST(BoundedChannel, ManySendersAndReceiversLoseNothing) {
  constexpr int kSenders = 4, kPerSender = 2000;
  BoundedChannel<int> channel(4);
  std::vector<int> seen[2];
  {
    std::vector<std::jthread> threads;
    for (auto& into : seen) {
      // Each receiver fills its own vector, so they need no lock between them.
      threads.emplace_back([&channel, &into] {
        while (auto item = channel.receive({}, deadline_after(30s))) into.push_back(*item);
      });
    }
    {
      // The inner block joins the senders before the close, which would otherwise refuse their
      // remaining items. The close then lets the receivers drain the queue and finish.
      std::vector<std::jthread> senders;
      for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&channel, s] {
          for (int i = 0; i < kPerSender; ++i) {
            // Gives each sender its own range: sender 1 sends 2000 to 3999, and together the four
            // cover 0 to 7999 once.
            ASSERT_TRUE(channel.send(s * kPerSender + i, {}, deadline_after(30s)));
          }
        });
      }
    }
    channel.close();
  }
  std::vector<int> all = seen[0];
  all.insert(all.end(), seen[1].begin(), seen[1].end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), size_t{kSenders * kPerSender});
  // With the size already checked, a lost or doubled item would shift the sorted values away from
  // their index.
  for (int i = 0; i < kSenders * kPerSender; ++i) ASSERT_EQ(all[i], i);
}

}  // namespace
}  // namespace vorlik
