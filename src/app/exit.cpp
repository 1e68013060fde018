#include "app/exit.hpp"

#include "agent/providers/cli/codex_app_server.hpp"
#include "core/log.hpp"
#include "core/threads.hpp"

namespace vorlik::app {
namespace {

std::vector<std::shared_ptr<agent::LiveRun>> collect_live_runs(
    const agent::LiveRunRegistry& registry) {
  std::vector<std::shared_ptr<agent::LiveRun>> runs;
  agent::for_each_live_run(registry, [&](const std::string&, const auto& run) {
    runs.push_back(run);
    return true;
  });
  return runs;
}

}  // namespace

void shutdown_live_runs(const std::vector<std::shared_ptr<agent::LiveRun>>& runs,
                        Deadline deadline) {
  // One deadline for all: each wait gets what is left of it, which is what waiting for every
  // run side by side would give, without a thread per run.
  for (const auto& run : runs) {
    const auto left = deadline - Clock::now();
    (void)agent::stop_run_with_timeout(
        *run, left > Clock::duration::zero() ? left : Clock::duration::zero());
  }
  agent::shutdown_app_server();
}

void on_exit_event(const agent::LiveRunRegistry& registry, db::Db& db, Clock::duration bound) {
  const Deadline deadline = deadline_after(bound);
  // The handles are held until the end so no run's state goes away while it is still winding
  // down; no registry lock is held while waiting.
  const auto runs = collect_live_runs(registry);
  for (const auto& run : runs) agent::cancel_live_run(*run);
  request_process_end();
  shutdown_live_runs(runs, deadline);
  // The detached tasks (titles, the Codex server's readers, what the runs left) end before the
  // database is folded back, so none writes after it.
  if (!wait_for_detached_tasks(deadline))
    log_line("app", "detached tasks were still running at exit");
  if (auto checkpoint = db::checkpoint_wal(db); !checkpoint) {
    log_line("db", "WAL checkpoint on exit failed: {}", checkpoint.error().message);
  }
}

}  // namespace vorlik::app
