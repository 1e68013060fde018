#pragma once

// A flow run without providers: a scripted step runner that answers by the step's key and keeps
// the order of the calls, and the run's queue read back as updates.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "agent/engine/run_event_queue.hpp"
#include "agent/orchestrator/flow_engine.hpp"

namespace vorlik::agent::orchestrator::testing {

// The log line the scripted runner reports through the step's sinks, so the queue shows which
// step key each call served.
inline constexpr std::string_view kCallMark = "scripted call";

struct ScriptedCall {
  std::string key;
  StepRequest request;
};

struct FlowHarness {
  std::pair<RunEventSender, RunEventReceiver> queue = new_run_event_queue();
  std::stop_source cancel;
  // Answers one call; the default replies with the key.
  std::function<StepOutcome(const ScriptedCall&)> answer = [](const ScriptedCall& call) {
    return StepOutcome{StepCompleted{.text = "reply of " + call.key}};
  };
  std::vector<ScriptedCall> calls;
  std::mutex calls_mutex;
  std::vector<RunUpdate> updates;

  FlowRunContext context() {
    return FlowRunContext{
        .repo_path = "/repo/app",
        .repo_name = "app",
        .artifacts_folder = "/data/artifacts/p1",
        .events = queue.first,
        .cancel = cancel.get_token(),
        .run_step =
            [this](StepRequest request, const StepSinks& sinks, records::ProviderKind) {
              sinks.log(kCallMark);
              // The key is known once the mark has gone through the queue.
              ScriptedCall call{pop_mark_key(), std::move(request)};
              {
                std::lock_guard lock(calls_mutex);
                calls.push_back(call);
              }
              return answer(call);
            },
    };
  }

  // The keys of the calls, in order.
  std::vector<std::string> call_keys() {
    std::lock_guard lock(calls_mutex);
    std::vector<std::string> keys;
    for (const ScriptedCall& call : calls) keys.push_back(call.key);
    return keys;
  }

  // Every update pushed so far (the marks taken out), in order.
  std::vector<RunUpdate>& drained() {
    std::lock_guard lock(marks_mutex);
    drain();
    return updates;
  }

 private:
  void drain() {
    for (;;) {
      Received received = queue.second.receive(Clock::now());
      if (received.status != ReceiveStatus::update) return;
      const auto* log = std::get_if<LogLine>(&*received.update);
      if (log != nullptr && log->line == kCallMark) {
        marks.push_back(log->step_id);
        continue;
      }
      updates.push_back(std::move(*received.update));
    }
  }

  std::string pop_mark_key() {
    std::lock_guard lock(marks_mutex);
    drain();
    EXPECT_FALSE(marks.empty());
    if (marks.empty()) return {};
    std::string key = std::move(marks.front());
    marks.erase(marks.begin());
    return key;
  }

  std::mutex marks_mutex;
  std::vector<std::string> marks;
};

}  // namespace vorlik::agent::orchestrator::testing
