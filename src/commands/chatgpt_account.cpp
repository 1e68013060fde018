#include "commands/chatgpt_account.hpp"

#include <array>

#include "agent/engine/live_run_registry.hpp"
#include "core/json_shape.hpp"
#include "platform/opener.hpp"
#include "services/chatgpt_login.hpp"

namespace vorlik::commands {
namespace {

// Runs hold the account they started with; switching it under them is refused.
Reply handle_chatgpt_login(const Call&, const CommandEnv& env) {
  if (agent::has_active_runs(env.live_runs))
    return reject_text("Stop active agents before switching ChatGPT accounts");
  const services::ChatgptLoginSetup setup{.open_browser = platform::open_url};
  auto account = services::run_chatgpt_login(*env.state->db, *env.state->settings, setup);
  if (!account) return reject_text(std::move(account.error()));
  return to_json_value(*account);
}

Reply handle_chatgpt_login_cancel(const Call&, const CommandEnv&) {
  services::cancel_chatgpt_login();
  return nullptr;
}

Reply handle_chatgpt_logout(const Call&, const CommandEnv& env) {
  if (agent::has_active_runs(env.live_runs))
    return reject_text("Stop active agents before signing out of ChatGPT");
  if (auto signed_out = services::sign_out_of_chatgpt(*env.state->db, *env.state->settings);
      !signed_out)
    return reject_text(std::move(signed_out.error().message));
  return nullptr;
}

constexpr std::array kChatgptAccountCommands{
    CommandSpec{"chatgpt_login", Answered::task, handle_chatgpt_login},
    CommandSpec{"chatgpt_login_cancel", Answered::task, handle_chatgpt_login_cancel},
    CommandSpec{"chatgpt_logout", Answered::task, handle_chatgpt_logout},
};

}  // namespace

std::span<const CommandSpec> chatgpt_account_commands() {
  return kChatgptAccountCommands;
}

}  // namespace vorlik::commands
