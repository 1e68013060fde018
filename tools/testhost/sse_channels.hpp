#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/shared_text.hpp"
#include "ipc/call.hpp"

namespace vorlik::testhost {

// One channel's stream: the command pushes, the one event-stream client pulls.
struct ChannelStream {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<SharedText> events;  // message JSON, in send order
  bool ended = false;
  bool client_attached = false;
  bool client_gone = false;
  std::chrono::steady_clock::time_point ended_at;
};

// What the event-stream client gets next.
struct Pulled {
  std::optional<SharedText> message;
  bool end = false;  // no more messages follow
};

// Channels by the id the page made. Either side may come first: messages sent before
// the page connects wait for it, up to a cap.
class ChannelRegistry {
 public:
  explicit ChannelRegistry(std::size_t max_buffered = 100'000) : max_buffered_(max_buffered) {}

  // The command's side.
  Result<std::shared_ptr<ipc::Channel>> open(const ipc::Json& reference);

  // The page's side: fails when the id is unknown-shaped or already has a client.
  Result<std::shared_ptr<ChannelStream>> attach(const std::string& id);
  // Waits at most `wait_ms` for the next message or the end; neither means "keep waiting".
  static Pulled pull(ChannelStream& stream, int wait_ms);
  static void detach(ChannelStream& stream);

 private:
  std::shared_ptr<ChannelStream> stream_for(const std::string& id);

  std::size_t max_buffered_;
  std::mutex mutex_;
  // Kept until the reader is gone, or until a minute after an end that no reader came for.
  std::map<std::string, std::shared_ptr<ChannelStream>> streams_;
};

}  // namespace vorlik::testhost
