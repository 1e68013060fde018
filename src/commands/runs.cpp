#include "commands/runs.hpp"

#include <array>

#include "agent/run/run_admission.hpp"
#include "commands/args.hpp"
#include "services/chatgpt_refresh.hpp"

namespace vorlik::commands {

namespace {

Arg<std::optional<std::string>> read_optional_text(const Call& call, std::string_view key) {
  auto text = TRY(read_optional_string(call, key));
  if (!text) return std::nullopt;
  return std::string(*text);
}

Arg<agent::RunRequest> read_run_request(const Call& call) {
  agent::RunRequest request;
  request.thread_id = std::string(TRY(read_string(call, "threadId")));
  request.prompt = std::string(TRY(read_string(call, "prompt")));
  request.message_id = TRY(read_optional_text(call, "messageId"));
  request.attachments = TRY(read_arg(call, "attachments", [](const Json& value) {
    return read_json_array(value, read_json_string);
  }));
  request.flow_id = TRY(read_optional_text(call, "flowId"));
  request.session = TRY(decoded_arg(call, "session", records::read_session_config(call.args)));
  request.persona = TRY(read_optional_text(call, "persona"));
  return request;
}

Reply handle_run_agent(const Call& call, const CommandEnv& env) {
  agent::RunRequest request = TRY(read_run_request(call));
  auto channel = TRY(read_channel(call, "channel"));
  db::Db& db = *env.state->db;
  agent::RunPlan plan = TRY(agent::plan_run(db, request));
  if (agent::run_uses_chatgpt(plan, request)) {
    if (auto fresh = services::ensure_fresh_chatgpt_tokens(db, *env.state->settings); !fresh)
      return std::unexpected(AppError{400, std::move(fresh).error()});
  }
  agent::RunResources resources{
      .db = env.state->db,
      .settings = settings::settings_snapshot(*env.state),
      .login_env = env.state->login_env,
      .pending_scorecards = env.state->pending_scorecards,
  };
  return TRY(agent::start_agent_run(env.live_runs, std::move(resources), std::move(plan),
                                    std::move(request), std::move(channel)));
}

Reply handle_stop_run(const Call& call, const CommandEnv& env) {
  return agent::stop_agent_run(env.live_runs, TRY(read_string(call, "threadId")));
}

Reply handle_is_running(const Call& call, const CommandEnv& env) {
  return agent::agent_run_is_running(env.live_runs, TRY(read_string(call, "threadId")));
}

Reply handle_subscribe_run(const Call& call, const CommandEnv& env) {
  const auto thread_id = TRY(read_string(call, "threadId"));
  auto channel = TRY(read_channel(call, "channel"));
  return agent::subscribe_agent_run(env.live_runs, thread_id, std::move(channel));
}

constexpr std::array kRunCommands{
    CommandSpec{"run_agent", Answered::task, handle_run_agent},
    CommandSpec{"stop_run", Answered::task, handle_stop_run},
    CommandSpec{"is_running", Answered::task, handle_is_running},
    CommandSpec{"subscribe_run", Answered::task, handle_subscribe_run},
};

}  // namespace

std::span<const CommandSpec> run_commands() {
  return kRunCommands;
}

}  // namespace vorlik::commands
