/*
 * Answers two questions from the live-run registry: a thread counts while a run is registered for
 * it, finished or not, a project only while one of its runs is unfinished.
 */
#include "commands/registered_runs.hpp"

#include <memory>
#include <string>

#include "agent/engine/live_run.hpp"

namespace vorlik::commands {

bool RegisteredRuns::thread_has_run(std::string_view thread_id) const {
  return agent::get_live_run(registry_, thread_id) != nullptr;
}

bool RegisteredRuns::project_has_unfinished_run(std::string_view project_id) const {
  bool working = false;
  agent::for_each_live_run(
      registry_, [&](const std::string&, const std::shared_ptr<agent::LiveRun>& run) {
        // Assigned, not accumulated, so the walk has to stop at the first match: a later run of
        // another project would set it back to false.
        working = run->project_id == project_id && !agent::run_is_finished(*run);
        return !working;
      });
  return working;
}

}  // namespace vorlik::commands
