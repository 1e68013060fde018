/*
 * Refuses with 409 when the registry holds an unfinished run whose key equals the folder's.
 */
#include "commands/git_guard.hpp"

#include "agent/run/run_admission.hpp"

namespace vorlik::commands {

Result<void> ensure_repo_idle(const agent::LiveRunRegistry& registry,
                              const std::string& repository) {
  const std::string key = agent::repository_key(repository);
  bool busy = false;
  agent::for_each_live_run(registry, [&](const std::string&, const auto& run) {
    busy = run->repo_key == key && !agent::run_is_finished(*run);
    // `busy` is overwritten for each run, so the walk has to end at the first match.
    return !busy;
  });
  if (busy) return fail(409, "Stop the active agent before changing Git state for this repository");
  return {};
}

}  // namespace vorlik::commands
