#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "agent/engine/live_run_registry.hpp"
#include "agent/run/run_task.hpp"
#include "core/error.hpp"
#include "core/wait.hpp"
#include "ipc/call.hpp"

namespace vorlik::agent {

// How long a new message waits for the thread's previous run to stop.
inline constexpr std::chrono::seconds kReplaceRunBound{15};

// The repository a run works in: the project's canonical repository path, or "venture:<id>".
std::string repository_key(const db::Project& project);
// The key of a repository path: canonical when it can be made so, else the path as it is.
std::string repository_key(const std::string& repository_path);

// Admits a run of the request's thread under the registry's start lock and starts its task
// with the plan, its providers checked, the channel subscribed from the first event. A repeated
// request (same message id as the thread's run) only attaches the channel; any other replaces the
// thread's run, waiting up to `replace_bound` for it to stop with the lock released, and a run of
// another thread on the same repository refuses it. Answers the run id.
Result<std::string> start_agent_run(const LiveRunRegistry& registry, RunResources resources,
                                    RunPlan plan, RunRequest request,
                                    std::shared_ptr<ipc::Channel> channel,
                                    Clock::duration replace_bound = kReplaceRunBound);

// Cancels the thread's run (and its children); false when there is none or it was cancelled.
bool stop_agent_run(const LiveRunRegistry& registry, std::string_view thread_id);

// Whether the thread has a run that was not cancelled.
bool agent_run_is_running(const LiveRunRegistry& registry, std::string_view thread_id);

// Replays the thread's run to the channel and keeps it subscribed; false when there is none.
bool subscribe_agent_run(const LiveRunRegistry& registry, std::string_view thread_id,
                         std::shared_ptr<ipc::Channel> channel);

}  // namespace vorlik::agent
