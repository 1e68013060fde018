/*
 * Queues the messages of all channels under one mutex and turns them into script runs that hand
 * the page arrays of packets. A channel adds its page and id to what it sends, push numbers the
 * packet and schedules a drain if none is pending, and drain takes a batch under the lock, then
 * builds and evaluates the script outside it. A new page raises the page number, which empties the
 * queue and makes sends on older channels fail.
 */
#include "shell/outbox.hpp"

#include <algorithm>
#include <utility>

#include "core/json_text.hpp"

namespace vorlik::shell {

namespace {

// Keeps one script run small enough for the page to stay responsive.
constexpr std::size_t kMaxBatch = 4096;

// Accepts "ch-" followed by 1 to 61 lowercase hex digits: "ch-0a" passes, "ch-" is too short at 3
// characters, and "ch-0A" fails on the capital.
bool valid_channel_id(const std::string& id) {
  if (id.size() < 4 || id.size() > 64 || id.rfind("ch-", 0) != 0) return false;
  return std::all_of(id.begin() + 3, id.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

class OutboxChannel : public ipc::Channel {
 public:
  OutboxChannel(std::shared_ptr<Outbox> outbox, std::string id, std::uint64_t page)
      : outbox_(std::move(outbox)), id_(std::move(id)), page_(page) {}

  // Queues the end packet once the last owner lets go, with the index after the last accepted
  // message. After a page change push refuses it, and a destructor has no caller to tell, so the
  // result is dropped.
  ~OutboxChannel() override {
    (void)outbox_->push(page_, id_, next_index_, {.head = "null"}, true);
  }

  // Written here, on the sender's thread, so the main thread only joins finished texts.
  Result<void> send(ipc::Json message) override { return send_text(to_json_text(message)); }

  Result<void> send_text(std::string message) override {
    return send_shared({.head = std::move(message)});
  }

  Result<void> send_shared(SharedText message) override {
    return outbox_->push(page_, id_, next_index_, std::move(message), false);
  }

 private:
  std::shared_ptr<Outbox> outbox_;
  std::string id_;
  std::uint64_t page_;
  std::uint64_t next_index_ = 0;  // guarded by the outbox's mutex
};

Outbox::Outbox(Schedule schedule, Evaluate evaluate)
    : schedule_(std::move(schedule)), evaluate_(std::move(evaluate)) {}

std::uint64_t Outbox::page() const {
  std::lock_guard lock(mutex_);
  return page_;
}

void Outbox::begin_page() {
  std::lock_guard lock(mutex_);
  ++page_;
  std::erase_if(queue_, [&](const Packet& p) { return p.page != page_; });
}

Result<std::shared_ptr<ipc::Channel>> Outbox::open(const ipc::Json& reference, std::uint64_t page) {
  if (!reference.is_string() || !valid_channel_id(reference.get<std::string>())) {
    return fail(400, "not a channel reference");
  }
  // The page may still change right after this check; push compares it again for each message.
  if (page != this->page()) return fail(410, "the page that made the channel is gone");
  return std::make_shared<OutboxChannel>(shared_from_this(), reference.get<std::string>(), page);
}

// The channel's counter comes in by reference so that it is read and raised under the same lock as
// the append. Index order and queue order therefore agree even when several threads share a
// channel, and a refused message uses up no index.
Result<void> Outbox::push(std::uint64_t page, const std::string& channel, std::uint64_t& next_index,
                          SharedText message, bool end) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    if (page != page_) return fail(410, "The page that opened this channel is gone");
    queue_.push_back(Packet{page, channel, next_index, std::move(message), end});
    if (!end) ++next_index;
    // The exchange yields the earlier flag, so only the push that finds it false schedules, and a
    // burst of sends shares one drain.
    schedule = !std::exchange(drain_scheduled_, true);
  }
  // Called after the lock is released, since drain takes the same mutex. The captured pointer
  // keeps the outbox alive until the drain has run.
  if (schedule) schedule_([self = shared_from_this()] { self->drain(); });
  return {};
}

void Outbox::drain() {
  std::vector<Packet> batch;
  bool more = false;
  {
    std::lock_guard lock(mutex_);
    const std::size_t take = std::min(queue_.size(), kMaxBatch);
    batch.assign(std::make_move_iterator(queue_.begin()),
                 std::make_move_iterator(queue_.begin() + static_cast<std::ptrdiff_t>(take)));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take));
    more = !queue_.empty();
    // Stays set while packets remain, because this drain schedules its successor itself. With
    // 10,001 packets queued the batches are 4096, 4096 and 1809.
    drain_scheduled_ = more;
  }
  if (more) schedule_([self = shared_from_this()] { self->drain(); });
  // Happens when a new page emptied the queue after this drain was scheduled.
  if (batch.empty()) return;

  // [[channel, index, message(, true at the end)], …], joined from the written messages.
  std::size_t size = 128;
  for (const auto& packet : batch) size += packet.message.size() + packet.channel.size() + 32;
  std::string script;
  script.reserve(size);
  // In a page where deliver is not defined the guards make the script do nothing; the batch has
  // already left the queue and is not sent again.
  script += "window.__VORLIK_IPC__&&window.__VORLIK_IPC__.deliver&&window.__VORLIK_IPC__.deliver([";
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const Packet& packet = batch[i];
    if (i > 0) script += ',';
    script += '[';
    append_json_string(script, packet.channel);
    script += ',';
    append_json_value(script, packet.index);
    script += ',';
    packet.message.append_to(script);
    if (packet.end) script += ",true";
    script += ']';
  }
  script += "])";
  evaluate_(script);
}

}  // namespace vorlik::shell
