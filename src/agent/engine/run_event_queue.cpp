#include "agent/engine/run_event_queue.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace vorlik::agent {
namespace {

bool is_text_or_log(const RunUpdate& update) {
  return std::holds_alternative<OutputDelta>(update) ||
         std::holds_alternative<ThoughtDelta>(update) || std::holds_alternative<LogLine>(update);
}

// The queued updates in two lanes, text and log updates in one and everything else in the
// other, each entry numbered in arrival order. The oldest droppable update is then always the
// front of its lane, so making room at the cap costs the same however full the queue is, and
// merging the two fronts by number gives back the order of arrival.
class UpdateLanes {
 public:
  std::size_t size() const { return droppable_.size() + kept_.size(); }
  bool empty() const { return droppable_.empty() && kept_.empty(); }

  // The update that arrived last.
  RunUpdate& newest() {
    if (kept_.empty()) return droppable_.back().update;
    if (droppable_.empty()) return kept_.back().update;
    return droppable_.back().number > kept_.back().number ? droppable_.back().update
                                                          : kept_.back().update;
  }

  void push_back(RunUpdate update) {
    auto& lane = is_text_or_log(update) ? droppable_ : kept_;
    lane.push_back(Numbered{next_number_++, std::move(update)});
  }

  bool holds_more_than_text() const { return !kept_.empty(); }

  // Everything queued, in arrival order, leaving the lanes empty.
  std::vector<RunUpdate> take_all() {
    std::vector<RunUpdate> updates;
    updates.reserve(size());
    while (!empty()) updates.push_back(pop_front());
    return updates;
  }

  RunUpdate pop_front() {
    const bool take_droppable =
        kept_.empty() || (!droppable_.empty() && droppable_.front().number < kept_.front().number);
    auto& lane = take_droppable ? droppable_ : kept_;
    RunUpdate update = std::move(lane.front().update);
    lane.pop_front();
    return update;
  }

  // False when nothing queued may be dropped.
  bool drop_oldest_text_or_log() {
    if (droppable_.empty()) return false;
    droppable_.pop_front();
    return true;
  }

 private:
  struct Numbered {
    std::uint64_t number;
    RunUpdate update;
  };
  std::deque<Numbered> droppable_;
  std::deque<Numbered> kept_;
  std::uint64_t next_number_ = 0;
};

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
  UpdateLanes queued;
  bool open = true;
  std::condition_variable wake;
  std::atomic<std::size_t> producers{1};
  // The consumer waits for a snapshot that is already due, so text need not wake it.
  bool waiting_for_more_than_text = false;
};

RunEventSender::RunEventSender(std::shared_ptr<RunEventQueueCore> core) : core_(std::move(core)) {}

RunEventSender::RunEventSender(const RunEventSender& other) : core_(other.core_) {
  if (core_) core_->producers.fetch_add(1);
}

RunEventSender& RunEventSender::operator=(const RunEventSender& other) {
  if (this != &other) *this = RunEventSender(other);
  return *this;
}

RunEventSender& RunEventSender::operator=(RunEventSender&& other) noexcept {
  if (this != &other) {
    release();
    core_ = std::move(other.core_);
  }
  return *this;
}

RunEventSender::~RunEventSender() {
  release();
}

void RunEventSender::release() noexcept {
  if (!core_) return;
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
    if (merge_delta<OutputDelta>(queued.newest(), update) ||
        merge_delta<ThoughtDelta>(queued.newest(), update)) {
      return;  // the consumer sees the merged text when it reaches that update
    }
    if (!queued.drop_oldest_text_or_log() && is_text_or_log(update)) return;
  }
  const bool text_or_log = is_text_or_log(update);
  queued.push_back(std::move(update));
  if (!core.waiting_for_more_than_text || !text_or_log || queued.size() >= kRunEventQueueCap / 2) {
    core.wake.notify_one();
  }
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
  if (core.queued.empty()) return {ReceiveStatus::ended, std::nullopt};
  return {ReceiveStatus::update, core.queued.pop_front()};
}

ReceivedAll RunEventReceiver::receive_all(Deadline deadline) {
  auto& core = *core_;
  std::unique_lock lock(core.mutex);
  const bool due = deadline != no_deadline;
  const auto ready = [&] {
    if (core.producers.load() == 0) return true;
    if (!due) return !core.queued.empty();
    return core.queued.holds_more_than_text() || core.queued.size() >= kRunEventQueueCap / 2;
  };
  if (core.queued.empty() || (due && !ready())) {
    core.waiting_for_more_than_text = due;
    if (!due) {
      core.wake.wait(lock, ready);
    } else {
      core.wake.wait_until(lock, deadline, ready);
    }
    core.waiting_for_more_than_text = false;
  }
  if (!core.queued.empty()) return {ReceiveStatus::update, core.queued.take_all()};
  if (core.producers.load() == 0) return {ReceiveStatus::ended, {}};
  return {ReceiveStatus::timed_out, {}};
}

void RunEventReceiver::close() {
  if (!core_) return;
  {
    std::lock_guard lock(core_->mutex);
    core_->open = false;
  }
  core_.reset();
}

std::pair<RunEventSender, RunEventReceiver> new_run_event_queue() {
  auto core = std::make_shared<RunEventQueueCore>();
  return {RunEventSender(core), RunEventReceiver(core)};
}

StepSinks make_step_sinks(RunEventSender sender, std::string step_id) {
  // Each callback holds a producer of its own, so the sinks count six.
  RunEventSender a = sender, b = sender, c = sender, d = sender, e = sender;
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
