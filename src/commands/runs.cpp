/*
 * Starts, stops, queries and subscribes to agent runs by passing the read arguments to the agent
 * engine together with the registry of live runs. Starting is the long path: plan the run, refresh
 * the ChatGPT tokens if the plan uses them, gather the resources, then move everything into the
 * engine. The other three need only the registry and a thread id, plus a channel when subscribing.
 */
#include "commands/runs.hpp"

#include <array>

#include "agent/run/run_admission.hpp"
#include "agent/venture/venture_roads.hpp"
#include "commands/runs_contract.hpp"
#include "services/chatgpt_refresh.hpp"

namespace vorlik::commands {

namespace {

Reply handle_run_agent(RunAgentArgs args, const Call&, const CommandEnv& env) {
  // The conversion below takes only the RunRequest base of the arguments, so the channel is moved
  // out on its own.
  auto channel = std::move(args.channel.channel);
  agent::RunRequest request = std::move(args);
  db::Db& db = *env.state->db;
  const agent::KindRoads roads = agent::venture_kind_roads(env.pending_scorecards);
  agent::RunPlan plan = TRY(agent::plan_run(db, request, roads));
  // Asked while plan and request are still whole, before both are moved into the start call. A
  // failed refresh is answered as 400 with its own message, whatever status it carried.
  if (agent::run_uses_chatgpt(plan, request)) {
    if (auto fresh = services::ensure_fresh_chatgpt_tokens(db, *env.state->settings); !fresh)
      return fail(400, std::move(fresh).error().message);
  }
  // Built after the token refresh, so the settings snapshot is taken once that has finished.
  agent::RunResources resources{
      .db = env.state->db,
      .settings = std::make_shared<const settings::EffectiveSettings>(
          settings::settings_snapshot(*env.state)),
      .login_env = env.state->login_env,
  };
  return TRY(agent::start_agent_run(env.live_runs, std::move(resources), std::move(plan),
                                    std::move(request), std::move(channel)));
}

Reply handle_stop_run(ByThreadId args, const Call&, const CommandEnv& env) {
  return agent::stop_agent_run(env.live_runs, args.thread_id);
}

Reply handle_is_running(ByThreadId args, const Call&, const CommandEnv& env) {
  return agent::agent_run_is_running(env.live_runs, args.thread_id);
}

Reply handle_subscribe_run(SubscribeRunArgs args, const Call&, const CommandEnv& env) {
  return agent::subscribe_agent_run(env.live_runs, args.thread_id, std::move(args.channel.channel));
}

constexpr std::array kRunCommands{
    command<handle_run_agent>(contract::run_agent),
    command<handle_stop_run>(contract::stop_run),
    command<handle_is_running>(contract::is_running),
    command<handle_subscribe_run>(contract::subscribe_run),
};

}  // namespace

std::span<const CommandSpec> run_commands() {
  return kRunCommands;
}

}  // namespace vorlik::commands
