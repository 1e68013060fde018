/*
 * Carries run updates from several producers to a receiver through a capped ring guarded by one
 * mutex. Each sender that holds the shared core counts as a producer, and the receiver reports the
 * end once that count is zero and the ring is drained. When the ring is full, push_event merges,
 * evicts or drops text and log updates, while structural updates still go in. Closing the receiver
 * turns later pushes into no-ops.
 */
#include "agent/run_event_queue.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace vorlik::agent {
namespace {

// A ring whose storage is reserved once; it grows only when structural updates have to go in
// beyond the cap.
class UpdateRing {
 public:
  // The capacity must not be zero: at() takes a remainder by the slot count, and doubling zero
  // would never make room.
  explicit UpdateRing(std::size_t capacity) : slots_(capacity) {}

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Maps a logical position to a slot: with 4 slots and head_ at 3, index 2 lands in slot 1.
  RunUpdate& at(std::size_t index) { return slots_[(head_ + index) % slots_.size()]; }
  RunUpdate& back() { return at(count_ - 1); }

  void push_back(RunUpdate update) {
    // Must come first, because in a full ring at(count_) wraps round to the oldest update and
    // would overwrite it.
    if (count_ == slots_.size()) grow();
    at(count_) = std::move(update);
    ++count_;
  }

  RunUpdate pop_front() {
    RunUpdate update = std::move(slots_[head_]);
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return update;
  }

  // The updates after `index` move up one place and keep their order.
  void erase(std::size_t index) {
    for (std::size_t i = index; i + 1 < count_; ++i) at(i) = std::move(at(i + 1));
    --count_;
  }

 private:
  void grow() {
    std::vector<RunUpdate> larger(slots_.size() * 2);
    // Moves the updates out in logical order, which is why head_ can restart at 0.
    for (std::size_t i = 0; i < count_; ++i) larger[i] = std::move(at(i));
    slots_ = std::move(larger);
    head_ = 0;
  }

  std::vector<RunUpdate> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

// These are the kinds that may be lost when the queue is full; every other kind counts as
// structural.
bool is_text_or_log(const RunUpdate& update) {
  return std::holds_alternative<OutputDelta>(update) ||
         std::holds_alternative<ThoughtDelta>(update) || std::holds_alternative<LogLine>(update);
}

// Appends `incoming` to `queued` when both are deltas of one kind and one step and the joint text
// stays within the merge size.
template <typename Delta>
bool merge_delta(RunUpdate& queued, RunUpdate& incoming) {
  auto* older = std::get_if<Delta>(&queued);
  auto* newer = std::get_if<Delta>(&incoming);
  if (!older || !newer || older->step_id != newer->step_id) return false;
  if (older->text.size() + newer->text.size() > kMergedDeltaMaxBytes) return false;
  older->text += newer->text;
  return true;
}

}  // namespace

struct RunEventQueueCore {
  std::mutex mutex;
  UpdateRing queued{kRunEventQueueCap};
  bool open = true;
  std::condition_variable wake;
  // Starts at 1 for the sender made in new_run_event_queue, whose constructor does not add itself
  // to the count.
  std::atomic<std::size_t> producers{1};
};

RunEventSender::RunEventSender(std::shared_ptr<RunEventQueueCore> core) : core_(std::move(core)) {}

RunEventSender::RunEventSender(const RunEventSender& other) : core_(other.core_) {
  if (core_) core_->producers.fetch_add(1);
}

RunEventSender& RunEventSender::operator=(const RunEventSender& other) {
  // The temporary copy takes its count on the new core, and the move assignment then releases the
  // old one.
  if (this != &other) *this = RunEventSender(other);
  return *this;
}

RunEventSender& RunEventSender::operator=(RunEventSender&& other) noexcept {
  if (this != &other) {
    release();
    // The count travels with the pointer, and the source is left null, so its destructor releases
    // nothing.
    core_ = std::move(other.core_);
  }
  return *this;
}

RunEventSender::~RunEventSender() {
  release();
}

void RunEventSender::release() noexcept {
  if (!core_) return;
  // fetch_sub returns the value before the subtraction, so 1 means the last producer has just
  // gone.
  if (core_->producers.fetch_sub(1) == 1) {
    // Under the lock, so a consumer between its emptiness check and its wait cannot miss it.
    std::lock_guard lock(core_->mutex);
    core_->wake.notify_all();
  }
  core_.reset();
}

void push_event(const RunEventSender& sender, RunUpdate update) {
  if (!sender.core_) return;
  auto& core = *sender.core_;
  std::lock_guard lock(core.mutex);
  if (!core.open) return;
  auto& queued = core.queued;
  if (queued.size() >= kRunEventQueueCap) {
    // Only the newest update is tried as a merge target, since adding text to an earlier one would
    // move it ahead of the updates between them.
    if (merge_delta<OutputDelta>(queued.back(), update) ||
        merge_delta<ThoughtDelta>(queued.back(), update)) {
      return;  // the consumer sees the merged text when it reaches that update
    }
    // Looks for the oldest text or log update, so the most recent output survives longest.
    std::size_t victim = 0;
    while (victim < queued.size() && !is_text_or_log(queued.at(victim))) ++victim;
    if (victim < queued.size()) {
      queued.erase(victim);
    } else if (is_text_or_log(update)) {
      // Nothing queued can be evicted, so an incoming delta or log line is dropped; a structural
      // update falls through and makes the ring grow past the cap.
      return;
    }
  }
  queued.push_back(std::move(update));
  core.wake.notify_one();
}

RunEventReceiver::~RunEventReceiver() {
  close();
}

Received RunEventReceiver::receive(Deadline deadline) {
  auto& core = *core_;
  std::unique_lock lock(core.mutex);
  const auto ready = [&] { return !core.queued.empty() || core.producers.load() == 0; };
  if (deadline == no_deadline) {
    core.wake.wait(lock, ready);
  } else if (!core.wake.wait_until(lock, deadline, ready)) {
    return {ReceiveStatus::timed_out, std::nullopt};
  }
  // An empty queue at this point means that no producer is left, so updates still queued are
  // handed out before the end is reported.
  if (core.queued.empty()) return {ReceiveStatus::ended, std::nullopt};
  return {ReceiveStatus::update, core.queued.pop_front()};
}

void RunEventReceiver::close() {
  if (!core_) return;
  {
    std::lock_guard lock(core_->mutex);
    // Senders keep the core alive after the receiver lets go, so this flag is what tells
    // push_event to stop queueing.
    core_->open = false;
  }
  // Makes a second close do nothing; receive() dereferences core_ and so must not be called
  // afterwards.
  core_.reset();
}

std::pair<RunEventSender, RunEventReceiver> new_run_event_queue() {
  auto core = std::make_shared<RunEventQueueCore>();
  return {RunEventSender(core), RunEventReceiver(core)};
}

StepSinks make_step_sinks(RunEventSender sender, std::string step_id) {
  // Each callback holds a producer of its own, so the sinks count six.
  RunEventSender a = sender, b = sender, c = sender, d = sender, e = sender;
  // Braced initializers run in the order written, so the last callback may move step_id after the
  // others have copied it.
  return StepSinks{
      .output =
          [s = std::move(a), id = step_id](std::string_view text) {
            push_event(s, OutputDelta{id, std::string(text)});
          },
      .output_reset = [s = std::move(b), id = step_id] { push_event(s, OutputReset{id}); },
      .thought =
          [s = std::move(c), id = step_id](std::string_view text) {
            push_event(s, ThoughtDelta{id, std::string(text)});
          },
      .thought_reset = [s = std::move(d), id = step_id] { push_event(s, ThoughtReset{id}); },
      .log =
          [s = std::move(e), id = step_id](std::string_view line) {
            push_event(s, LogLine{id, std::string(line)});
          },
      .tool =
          [s = std::move(sender), id = std::move(step_id)](ToolEvent event) {
            push_event(s, ToolEventUpdate{id, std::move(event)});
          },
  };
}

}  // namespace vorlik::agent
