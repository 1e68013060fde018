/*
 * Admits a message as a new agent run, and lets callers stop, query or follow the run of a thread.
 * A start first clears the thread's previous run, then checks that no other thread is working in
 * the same repository, registers the run and launches its task. The registry is checked and
 * changed under one start lock, while waiting for an old run happens outside it. The caller gets
 * the run id only after the task's receipt has brought no refusal.
 */
#include "agent/run/run_admission.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "agent/engine/run_channels.hpp"
#include "agent/engine/run_records.hpp"
#include "core/ids.hpp"
#include "core/threads.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent {
namespace {

// The conflicting run's thread, when another thread's unfinished run works in the repository.
std::optional<std::string> repository_conflict(const LiveRunRegistry& registry,
                                               std::string_view thread_id,
                                               std::string_view repo_key) {
  // Returning true moves on to the next run and false ends the search. The thread's own run is
  // skipped because the caller deals with it separately.
  std::optional<std::string> conflict;
  for_each_live_run(registry, [&](const std::string& other, const std::shared_ptr<LiveRun>& run) {
    if (other == thread_id || run->repo_key != repo_key || run_is_finished(*run)) return true;
    conflict = other;
    return false;
  });
  return conflict;
}

}  // namespace

std::string repository_key(const db::Project& project) {
  // Projects without a repository get a key from their id, such as "venture:p1", so two of them do
  // not conflict.
  if (!project.repo_path) return fmt::format("venture:{}", project.id);
  return repository_key(*project.repo_path);
}

std::string repository_key(const std::string& repository_path) {
  std::error_code error;
  // Resolves links and dot parts, so "/a/../b" and "/b" give the same key when both lead to one
  // folder. If the path cannot be resolved, its text is used as it stands.
  const auto canonical = std::filesystem::canonical(repository_path, error);
  if (error) return decode_utf8_lossy(repository_path);
  return decode_utf8_lossy(canonical.native());
}

Result<std::string> start_agent_run(const LiveRunRegistry& registry, RunResources resources,
                                    RunPlan plan, RunRequest request,
                                    std::shared_ptr<ipc::Channel> channel,
                                    Clock::duration replace_bound) {
  check_run_providers(plan, request, *resources.settings);
  const std::string repo_key = repository_key(plan.project);
  std::string run_id = new_uuid_v4();
  // One deadline covers all rounds of the loop: with a bound of 10 seconds and 7 spent on the
  // first wait, the next gets 3.
  const Deadline deadline = deadline_after(replace_bound);
  std::shared_ptr<LiveRun> run;
  // The previous run is waited for outside the start lock, so one run that is slow to stop never
  // holds up another thread's message; after the wait the thread's run is looked at afresh.
  while (!run) {
    std::shared_ptr<LiveRun> previous;
    {
      std::lock_guard start(*registry.start_lock);
      previous = get_live_run(registry, request.thread_id);
      // A message sent again joins the run it already started instead of replacing it. This comes
      // before the finished check, so a finished run still in the registry answers too. Requests
      // without a message id never match.
      if (previous && request.message_id && previous->request_id == request.message_id) {
        attach_subscriber(*previous, std::move(channel));
        return previous->run_id;
      }
      if (previous && run_is_finished(*previous)) {
        remove_live_run_if_same(registry, request.thread_id, previous->run_id);
        previous = nullptr;
      }
      if (previous) {
        // Only asks the run to stop. `run` stays null, so after the wait below the loop looks at
        // the registry again.
        cancel_live_run(*previous);
      } else {
        // Shares the lock with the insertion below, so two threads cannot both find the repository
        // free and register.
        if (auto other = repository_conflict(registry, request.thread_id, repo_key)) {
          return fail(409, fmt::format("Another agent is already running in this repository "
                                       "(thread {}). Stop it before starting this run.",
                                       *other));
        }
        run = std::make_shared<LiveRun>(LiveRunInfo{
            .run_id = run_id,
            .thread_id = request.thread_id,
            .project_id = plan.project.id,
            .repo_key = repo_key,
            .request_id = request.message_id,
        });
        // Added before the run is in the registry, so the first subscriber is in place when others
        // can find it.
        run->state.subscribers.push_back(std::move(channel));
        insert_live_run(registry, run);
      }
    }
    // Clamped to zero, so a late round never passes a negative wait.
    const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
    if (previous && !stop_run_with_timeout(*previous, left)) {
      return fail(409,
                  "The previous agent did not stop in time. Wait for it to terminate before "
                  "starting another run.");
    }
  }
  // Shared with the task, which reports through it whether the message was stored.
  auto receipt = std::make_shared<MessageReceipt>();
  // The run and registry are copied rather than moved, as the failure path below still needs them.
  auto task = start_task(
      "agent-run", [run, registry, resources = std::move(resources), request = std::move(request),
                    plan = std::move(plan), receipt]() mutable {
        run_agent_task(std::move(run), std::move(registry), std::move(resources),
                       std::move(request), std::move(plan), std::move(receipt));
      });
  if (!task) {
    // Without this cleanup the thread and its repository would stay taken by a run that no task
    // carries out.
    finish_live_run(*run);
    remove_live_run_if_same(registry, run->thread_id, run->run_id);
    return std::unexpected(task.error());
  }
  // A message that cannot be stored (a full disk) is refused here, in the database's words,
  // rather than answered as a run that then vanishes.
  if (auto refused = receipt->wait(kMessageStoreBound)) return std::unexpected(std::move(*refused));
  return run_id;
}

// False means there was no run or it had already been cancelled.
bool stop_agent_run(const LiveRunRegistry& registry, std::string_view thread_id) {
  auto run = get_live_run(registry, thread_id);
  // The exchange makes one of two racing stops the one that cancelled.
  if (!run || run->cancelled.exchange(true)) return false;
  cancel_live_run(*run);
  return true;
}

// A run that was told to stop no longer counts, even while it is still winding down in the
// registry.
bool agent_run_is_running(const LiveRunRegistry& registry, std::string_view thread_id) {
  auto run = get_live_run(registry, thread_id);
  return run && !run->cancelled.load();
}

bool subscribe_agent_run(const LiveRunRegistry& registry, std::string_view thread_id,
                         std::shared_ptr<ipc::Channel> channel) {
  auto run = get_live_run(registry, thread_id);
  if (!run) return false;
  attach_subscriber(*run, std::move(channel));
  return true;
}

}  // namespace vorlik::agent
