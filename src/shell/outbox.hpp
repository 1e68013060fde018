#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/shared_text.hpp"
#include "ipc/call.hpp"

namespace vorlik::shell {

// Carries every channel's messages to the page. Senders on any thread append to
// one queue; the main thread drains it in batches, each batch one script run in
// the page, so messages keep the order in which they were sent.
class Outbox : public std::enable_shared_from_this<Outbox> {
 public:
  // `schedule` queues a drain on the main thread; `evaluate` runs a script in the page.
  using Schedule = std::function<void(std::function<void()>)>;
  using Evaluate = std::function<void(const std::string& script)>;

  Outbox(Schedule schedule, Evaluate evaluate);

  // The page now shown. A new page (load, reload) ends every channel of the earlier one.
  std::uint64_t page() const;
  void begin_page();

  // A channel of the page `page` with the id the page gave it. Fails for a page that
  // is gone and for an id that is not one the page could have made.
  Result<std::shared_ptr<ipc::Channel>> open(const ipc::Json& reference, std::uint64_t page);

 private:
  friend class OutboxChannel;
  struct Packet {
    std::uint64_t page;
    std::string channel;
    std::uint64_t index;
    // Compact JSON text; a shared body stays alive until the page has been given it.
    SharedText message;
    bool end;
  };

  Result<void> push(std::uint64_t page, const std::string& channel, std::uint64_t& next_index,
                    SharedText message, bool end);
  void drain();

  Schedule schedule_;
  Evaluate evaluate_;
  mutable std::mutex mutex_;
  std::uint64_t page_ = 1;
  std::vector<Packet> queue_;
  bool drain_scheduled_ = false;
};

}  // namespace vorlik::shell
