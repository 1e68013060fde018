/*
 * Checks the outbox's order, batching, shared texts, page changes and reference rules. Loop plays
 * both the main loop and the page: scheduled drains wait in a list until a test calls run, and
 * each script is parsed back into packets. Where a test expects the end packet, the channel is
 * destroyed before run, so that the packet is already queued.
 */
#include "shell/outbox.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace vorlik::shell {
namespace {

using ipc::Json;

// Drains run when the test says, as the main loop would run them.
struct Loop {
  // Needs no lock although senders run on several threads: after the first push the outbox
  // schedules nothing more until a drain clears its flag, and drains happen only in run, after the
  // threads are joined.
  std::vector<std::function<void()>> queued;
  std::vector<Json> delivered;  // every packet, in delivery order
  std::size_t scripts = 0;

  std::shared_ptr<Outbox> outbox() {
    return std::make_shared<Outbox>(
        [this](std::function<void()> f) { queued.push_back(f); },
        [this](const std::string& script) {
          ++scripts;
          // The array starts after the last "deliver(", which is 8 characters long, and the final
          // -1 leaves out the closing parenthesis. A test message containing that same text would
          // move the start.
          auto open = script.rfind("deliver(") + 8;
          auto packets = Json::parse(script.substr(open, script.size() - open - 1));
          for (auto& p : packets) delivered.push_back(p);
        });
  }
  void run() {
    while (!queued.empty()) {
      // Taken off the list before it is called, because a drain that leaves packets behind appends
      // the next drain to this list.
      auto next = queued.front();
      queued.erase(queued.begin());
      next();
    }
  }
};

TEST(Outbox, DeliversInOrderInBatchesThenTheEnd) {
  Loop loop;
  auto outbox = loop.outbox();
  {
    auto channel = outbox->open("ch-0a", outbox->page());
    ASSERT_TRUE(channel.has_value());
    for (int i = 0; i < 10'000; ++i) ASSERT_TRUE((*channel)->send(i).has_value());
  }
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 10'001u);
  for (int i = 0; i < 10'000; ++i) ASSERT_EQ(loop.delivered[i], Json({"ch-0a", i, i}));
  // Messages used the indexes 0 to 9,999, so the end packet gets 10,000, a null body and the extra
  // true.
  EXPECT_EQ(loop.delivered.back(), Json({"ch-0a", 10'000, nullptr, true}));
  // At most 4096 packets fit one script, so 10,001 need three.
  EXPECT_GE(loop.scripts, 3u);  // large backlogs are split
}

// The sender lets go of a shared text as soon as it is sent; the outbox keeps it until the page
// has it, framed as it was sent and in order with plain messages.
TEST(Outbox, KeepsASharedTextUntilThePageHasIt) {
  Loop loop;
  auto outbox = loop.outbox();
  {
    auto channel = outbox->open("ch-0b", outbox->page());
    ASSERT_TRUE(channel.has_value());
    auto body =
        std::make_shared<const std::string>(R"({"big":")" + std::string(1 << 20, 'x') + R"("})");
    // The pieces join to one object, snapshot holding big. The body is moved in, so the test
    // itself no longer holds the text when the drain runs.
    ASSERT_TRUE((*channel)->send_shared({R"({"snapshot":)", std::move(body), "}"}));
    ASSERT_TRUE((*channel)->send_text("2"));
  }
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 3u);
  EXPECT_EQ(loop.delivered[0][2]["snapshot"]["big"].get<std::string>().size(), 1u << 20);
  EXPECT_EQ(loop.delivered[1], Json({"ch-0b", 1, 2}));
  EXPECT_EQ(loop.delivered[2], Json({"ch-0b", 2, nullptr, true}));
}

TEST(Outbox, ConcurrentSendersKeepEachChannelsOrder) {
  Loop loop;
  auto outbox = loop.outbox();
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&, t] {
      // Each channel dies with its thread's function, so its end packet can land between the
      // messages of the other threads.
      auto channel = *outbox->open("ch-" + std::to_string(t), outbox->page());
      for (int i = 0; i < 500; ++i) (void)channel->send(i);
    });
  }
  for (auto& s : senders) s.join();
  loop.run();
  std::vector<int> next(4, 0);
  for (const auto& p : loop.delivered) {
    // The ids are "ch-0" to "ch-3", so the character at position 3 is the thread's number.
    const int t = p[0].get<std::string>()[3] - '0';
    // Four elements mean an end packet, which carries no number to compare.
    if (p.size() == 4) continue;
    EXPECT_EQ(p[1], next[t]);
    EXPECT_EQ(p[2], next[t]);
    ++next[t];
  }
  EXPECT_EQ(next, (std::vector<int>{500, 500, 500, 500}));
}

TEST(Outbox, ANewPageEndsTheChannelsOfTheOldOne) {
  Loop loop;
  auto outbox = loop.outbox();
  const auto first_page = outbox->page();
  auto channel = *outbox->open("ch-1", first_page);
  ASSERT_TRUE(channel->send("queued before the reload").has_value());
  outbox->begin_page();
  auto sent = channel->send("after");
  ASSERT_FALSE(sent.has_value());
  EXPECT_FALSE(outbox->open("ch-2", first_page).has_value());
  channel.reset();
  // The drain scheduled by the first send still runs, but finds the queue emptied by begin_page;
  // the end packet from the reset was refused too.
  loop.run();
  EXPECT_TRUE(loop.delivered.empty());
}

TEST(Outbox, RefusesReferencesThePageCouldNotHaveMade) {
  Loop loop;
  auto outbox = loop.outbox();
  // In turn: a number, a text without the prefix, no digits, characters that are not hex digits,
  // 83 characters against a limit of 64, and an object.
  for (const Json& reference : {Json(7), Json("x"), Json("ch-"), Json("ch-\");alert(1);//"),
                                Json("ch-" + std::string(80, 'a')), Json::object()}) {
    EXPECT_FALSE(outbox->open(reference, outbox->page()).has_value()) << reference.dump();
  }
}

}  // namespace
}  // namespace vorlik::shell
