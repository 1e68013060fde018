/*
 * Passes messages from a command to one reading page through a queue kept per channel id. `open`
 * and `attach` both go through `stream_for`, so the first of them creates the stream and the other
 * finds it in the map. `StreamChannel` appends to the queue, and `pull` takes from its front until
 * the channel's destructor has marked the end. `detach` makes later sends fail. The registry's
 * mutex guards the map, and a stream's own mutex guards its queue and flags.
 */
#include "testhost/sse_channels.hpp"

#include <algorithm>
#include <chrono>

#include "core/json.hpp"

namespace vorlik::testhost {

namespace {

// Needs at least one lowercase hex digit after the prefix: "ch-0a" passes, while "ch-" (3
// characters) and "ch-0A" do not.
bool valid_id(const std::string& id) {
  return id.size() >= 4 && id.size() <= 64 && id.rfind("ch-", 0) == 0 &&
         std::all_of(id.begin() + 3, id.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

class StreamChannel : public ipc::Channel {
 public:
  StreamChannel(std::shared_ptr<ChannelStream> stream, std::size_t cap)
      : stream_(std::move(stream)), cap_(cap) {}

  // Destruction is the sender's end signal. Setting the flag under the mutex keeps a waiting
  // `pull` from missing the wake-up.
  ~StreamChannel() override {
    std::lock_guard lock(stream_->mutex);
    stream_->ended = true;
    stream_->ended_at = std::chrono::steady_clock::now();
    stream_->ready.notify_all();
  }

  Result<void> send(ipc::Json message) override { return send_text(to_json_text(message)); }

  Result<void> send_text(std::string text) override {
    return send_shared({.head = std::move(text)});
  }

  Result<void> send_shared(SharedText text) override {
    std::lock_guard lock(stream_->mutex);
    if (stream_->client_gone) return fail(410, "The page that opened this channel is gone");
    // Checked before the push, so the queue never exceeds the cap: with a cap of 2, a third unread
    // message is refused and the first two stay.
    if (stream_->events.size() >= cap_) return fail(503, "The page does not read this channel");
    stream_->events.push_back(std::move(text));
    stream_->ready.notify_all();
    return {};
  }

 private:
  std::shared_ptr<ChannelStream> stream_;
  std::size_t cap_;
};

}  // namespace

std::shared_ptr<ChannelStream> ChannelRegistry::stream_for(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // Stale entries are swept on each lookup, before the id is searched, so an id whose reader has
  // left gets a fresh stream. The registry lock is taken before a stream's lock; keep that order.
  // Erasing drops only the map's reference, so other holders keep their stream.
  std::erase_if(streams_, [&](const auto& entry) {
    std::lock_guard stream_lock(entry.second->mutex);
    const auto& s = *entry.second;
    return s.client_gone ||
           (s.ended && !s.client_attached && now - s.ended_at > std::chrono::minutes(1));
  });
  auto& stream = streams_[id];
  if (!stream) stream = std::make_shared<ChannelStream>();
  return stream;
}

Result<std::shared_ptr<ipc::Channel>> ChannelRegistry::open(const ipc::Json& reference) {
  if (!reference.is_string() || !valid_id(reference.get<std::string>())) {
    return fail(400, "not a channel reference");
  }
  return std::make_shared<StreamChannel>(stream_for(reference.get<std::string>()), max_buffered_);
}

Result<std::shared_ptr<ChannelStream>> ChannelRegistry::attach(const std::string& id) {
  if (!valid_id(id)) return fail(400, "not a channel id");
  auto stream = stream_for(id);
  std::lock_guard lock(stream->mutex);
  if (stream->client_attached) return fail(409, "channel already has a reader");
  stream->client_attached = true;
  return stream;
}

Pulled ChannelRegistry::pull(ChannelStream& stream, int wait_ms) {
  std::unique_lock lock(stream.mutex);
  stream.ready.wait_for(lock, std::chrono::milliseconds(wait_ms),
                        [&] { return !stream.events.empty() || stream.ended; });
  // The queue is looked at before `ended`: with two messages left at the end, two pulls return
  // them and the third reports the end.
  if (!stream.events.empty()) {
    Pulled next{std::move(stream.events.front()), false};
    stream.events.pop_front();
    return next;
  }
  return Pulled{std::nullopt, stream.ended};
}

void ChannelRegistry::detach(ChannelStream& stream) {
  std::lock_guard lock(stream.mutex);
  stream.client_gone = true;
  stream.events.clear();
}

}  // namespace vorlik::testhost
