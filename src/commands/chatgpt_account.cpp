/*
 * Answers the three ChatGPT account commands by handing them to the login service and turning its
 * errors into plain text. Login and logout first look at the live runs in env and refuse while one
 * is active, before the service touches the stored account. The table at the end ties each handler
 * to its declaration in the contract.
 */
#include "commands/chatgpt_account.hpp"

#include <array>

#include "agent/engine/live_run_registry.hpp"
#include "commands/chatgpt_account_contract.hpp"
#include "core/json_shape.hpp"
#include "platform/opener.hpp"
#include "services/chatgpt_login.hpp"

namespace vorlik::commands {
namespace {

// Runs hold the account they started with; switching it under them is refused.
Reply handle_chatgpt_login(NoArgs, const Call&, const CommandEnv& env) {
  if (agent::has_active_runs(env.live_runs))
    return reject_text("Stop active agents before switching ChatGPT accounts");
  // The browser opener is passed in, so the login service does not choose how a page is opened.
  const services::ChatgptLoginSetup setup{.open_browser = platform::open_url};
  auto account = services::run_chatgpt_login(*env.state->db, *env.state->settings, setup);
  if (!account) return reject_text(std::move(account.error().message));
  return to_json_value(*account);
}

// No check for active runs is made here, and the answer is null whether or not a login was
// waiting.
Reply handle_chatgpt_login_cancel(NoArgs, const Call&, const CommandEnv&) {
  services::cancel_chatgpt_login();
  return nullptr;
}

Reply handle_chatgpt_logout(NoArgs, const Call&, const CommandEnv& env) {
  if (agent::has_active_runs(env.live_runs))
    return reject_text("Stop active agents before signing out of ChatGPT");
  if (auto signed_out = services::sign_out_of_chatgpt(*env.state->db, *env.state->settings);
      !signed_out)
    return reject_text(std::move(signed_out.error().message));
  return nullptr;
}

constexpr std::array kChatgptAccountCommands{
    command<handle_chatgpt_login>(contract::chatgpt_login),
    command<handle_chatgpt_login_cancel>(contract::chatgpt_login_cancel),
    command<handle_chatgpt_logout>(contract::chatgpt_logout),
};

}  // namespace

std::span<const CommandSpec> chatgpt_account_commands() {
  // The array has static storage, so the span stays valid for the whole run of the program.
  return kChatgptAccountCommands;
}

}  // namespace vorlik::commands
