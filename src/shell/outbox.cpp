#include "shell/outbox.hpp"

#include <algorithm>
#include <utility>

namespace vorlik::shell {

namespace {

// Keeps one script run small enough for the page to stay responsive.
constexpr std::size_t kMaxBatch = 4096;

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

  ~OutboxChannel() override { (void)outbox_->push(page_, id_, next_index_, nullptr, true); }

  Result<void> send(ipc::Json message) override {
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
  if (page != this->page()) return fail(410, "the page that made the channel is gone");
  return std::make_shared<OutboxChannel>(shared_from_this(), reference.get<std::string>(), page);
}

Result<void> Outbox::push(std::uint64_t page, const std::string& channel, std::uint64_t& next_index,
                          ipc::Json message, bool end) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    if (page != page_) return fail(410, "The page that opened this channel is gone");
    queue_.push_back(Packet{page, channel, next_index, std::move(message), end});
    if (!end) ++next_index;
    schedule = !std::exchange(drain_scheduled_, true);
  }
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
    drain_scheduled_ = more;
  }
  if (more) schedule_([self = shared_from_this()] { self->drain(); });
  if (batch.empty()) return;

  ipc::Json packets = ipc::Json::array();
  for (auto& packet : batch) {
    ipc::Json entry = {packet.channel, packet.index, std::move(packet.message)};
    if (packet.end) entry.push_back(true);
    packets.push_back(std::move(entry));
  }
  evaluate_("window.__VORLIK_IPC__&&window.__VORLIK_IPC__.deliver&&window.__VORLIK_IPC__.deliver(" +
            packets.dump(-1, ' ', false, ipc::Json::error_handler_t::replace) + ")");
}

}  // namespace vorlik::shell
