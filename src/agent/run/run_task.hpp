#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/engine/live_run.hpp"
#include "agent/engine/live_run_registry.hpp"
#include "agent/orchestrator/flow_engine.hpp"
#include "agent/providers/run_provider.hpp"
#include "agent/run/run_plan.hpp"
#include "core/error.hpp"
#include "core/process.hpp"
#include "core/wait.hpp"
#include "db/db.hpp"
#include "records/session_settings.hpp"
#include "settings/settings.hpp"

namespace vorlik::agent {

// What the run works with: taken when the run was admitted.
struct RunResources {
  std::shared_ptr<db::Db> db;
  settings::SettingsSnapshot settings = settings::empty_settings_snapshot();
  std::shared_ptr<const Environment> login_env;
  // How every step of the run reaches its provider.
  orchestrator::StepRunner run_step = run_provider;
};

// How long admission waits to learn whether the run's user message was stored.
inline constexpr std::chrono::seconds kMessageStoreBound{15};
// A terminal state the database refused (a full disk) is written again this often, this many
// times, before the row is left to the next start's recovery.
inline constexpr std::chrono::seconds kTerminalWriteGap{1};
inline constexpr int kTerminalWriteAttempts = 60;

// Whether the run's user message was stored, told once by the run to whoever admitted it, so a
// message that could not be stored is refused rather than answered as started.
class MessageReceipt {
 public:
  // Only the first call counts.
  void tell(std::optional<AppError> failure);
  // Why the message could not be stored; nothing when it was, when the run ended before trying
  // (its "runError" says why) or when nothing was told within `bound`.
  std::optional<AppError> wait(Clock::duration bound);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool told_ = false;
  std::optional<AppError> failure_;
};

// Carries one registered run of the admitted plan from "runStarted" to its terminal event, then
// finishes it and takes it out of the registry. A fault that escapes the run's body ends the run
// as crashed. A row the end could not be written to is written again afterwards, for a bounded
// time.
void run_agent_task(std::shared_ptr<LiveRun> run, LiveRunRegistry registry, RunResources resources,
                    RunRequest request, RunPlan plan,
                    std::shared_ptr<MessageReceipt> receipt = nullptr);

// The body of one run: prepares it, drives it and records its end. The failure's message is what
// the run's "runError" says.
Result<void> run_turn(const std::shared_ptr<LiveRun>& run, const RunResources& resources,
                      RunRequest request, RunPlan plan, MessageReceipt* receipt = nullptr);

}  // namespace vorlik::agent
