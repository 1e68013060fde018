#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/engine/run_update.hpp"
#include "core/wait.hpp"

namespace vorlik::agent {

inline constexpr std::size_t kRunEventQueueCap = 8192;
// At the cap a text delta is merged into the newest one of its kind and step up to this size.
inline constexpr std::size_t kMergedDeltaMaxBytes = 65536;

struct RunEventQueueCore;

// A producer handle. Copies count as producers of their own; when the last one goes, a consumer
// waiting on an empty queue learns that the stream has ended.
class RunEventSender {
 public:
  explicit RunEventSender(std::shared_ptr<RunEventQueueCore> core);
  RunEventSender(const RunEventSender& other);
  RunEventSender(RunEventSender&& other) noexcept = default;
  RunEventSender& operator=(const RunEventSender& other);
  RunEventSender& operator=(RunEventSender&& other) noexcept;
  ~RunEventSender();

 private:
  friend void push_event(const RunEventSender& sender, RunUpdate update);
  void release() noexcept;
  std::shared_ptr<RunEventQueueCore> core_;
};

enum class ReceiveStatus { update, ended, timed_out };

struct Received {
  ReceiveStatus status = ReceiveStatus::ended;
  std::optional<RunUpdate> update;
};

struct ReceivedAll {
  ReceiveStatus status = ReceiveStatus::ended;
  std::vector<RunUpdate> updates;  // in arrival order; empty unless the status is `update`
};

// The one consumer's handle. Closing (also on destruction) makes every later push a no-op.
class RunEventReceiver {
 public:
  explicit RunEventReceiver(std::shared_ptr<RunEventQueueCore> core) : core_(std::move(core)) {}
  RunEventReceiver(RunEventReceiver&&) noexcept = default;
  RunEventReceiver& operator=(RunEventReceiver&&) noexcept = default;
  ~RunEventReceiver();

  // The oldest update; `ended` once the queue is empty and no producer is left; `timed_out` when
  // `deadline` passes first.
  Received receive(Deadline deadline);

  // Every queued update at once, with the same ends. With a deadline set, a consumer that has to
  // wait is woken early only by an update other than text or a log line, by a queue half full,
  // or by the last producer going: text can wait for the snapshot that is already due, and a
  // stream of deltas then costs the pump a wake-up per snapshot rather than one per delta.
  ReceivedAll receive_all(Deadline deadline);
  void close();

 private:
  std::shared_ptr<RunEventQueueCore> core_;
};

// Never blocks beyond the queue's lock and never fails. At the cap: a text delta merges into the
// newest delta of its kind and step while the joint text stays within the merge size, else the
// oldest text delta or log line makes room. When nothing can make room, text and log updates are
// lost, while the other kinds still go in beyond the cap: a step must never be left without its
// start or its end.
void push_event(const RunEventSender& sender, RunUpdate update);

std::pair<RunEventSender, RunEventReceiver> new_run_event_queue();

// The six callbacks through which a provider reports one step; each holds its own producer.
struct StepSinks {
  std::function<void(std::string_view)> output;
  std::function<void()> output_reset;
  std::function<void(std::string_view)> thought;
  std::function<void()> thought_reset;
  std::function<void(std::string_view)> log;
  std::function<void(ToolEvent)> tool;
};

StepSinks make_step_sinks(RunEventSender sender, std::string step_id);

}  // namespace vorlik::agent
