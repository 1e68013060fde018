/*
 * Runs the account commands through the dispatcher against a database file in a scratch directory.
 * Tokens are saved directly through the service, so no test needs a real login. One test registers
 * a live run and expects both switching and signing out to be refused with the tokens kept. The
 * other signs out twice and cancels with no login open, expecting null each time.
 */
#include "commands/chatgpt_account.hpp"

#include <gtest/gtest.h>

#include "agent/engine/live_run_registry.hpp"
#include "commands/dispatcher.hpp"
#include "commands/test_support.hpp"
#include "db/open.hpp"
#include "services/chatgpt_auth.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::commands {
namespace {

using records::ProviderKind;

// The directory is declared before env, so it is destroyed after it and the database file's folder
// outlasts the state that uses it.
struct AccountCommands {
  vorlik::testing::ScratchDir dir;
  CommandEnv env;

  AccountCommands() {
    auto state = std::make_shared<settings::AppState>();
    state->db = db::open_database(dir / "vorlik.db").value();
    state->settings = std::make_shared<settings::SharedSettings>();
    state->settings->value.db_path = dir / "vorlik.db";
    state->settings->value.chatgpt_callback_port = 0;
    env.state = std::move(state);
  }

  Answer run(const std::string& name) {
    testing::PendingCall pending(name, Json::object());
    EXPECT_TRUE(dispatch_command(pending.call, env)) << name;
    return pending.wait();
  }

  // Tokens are loaded with the same database and db_path they were saved with, so a false result
  // means that they are gone.
  bool stored() const {
    return services::load_chatgpt_tokens(*env.state->db, env.state->settings->value.db_path)
        .has_value();
  }
};

TEST(ChatgptAccountCommands, ARunningAgentKeepsItsAccountAndRefusalsArePlainText) {
  AccountCommands f;
  ASSERT_TRUE(services::save_chatgpt_tokens(*f.env.state->db, f.env.state->settings->value.db_path,
                                            {.access_token = "at"}));
  // The run goes into the registry inside env, the same one the handlers ask about active runs.
  agent::insert_live_run(f.env.live_runs, std::make_shared<agent::LiveRun>(
                                              agent::LiveRunInfo{"run_live", "thread_1"}));
  const Answer login = f.run("chatgpt_login");
  EXPECT_FALSE(login.ok);
  EXPECT_EQ(login.value, Json("Stop active agents before switching ChatGPT accounts"));
  const Answer logout = f.run("chatgpt_logout");
  EXPECT_FALSE(logout.ok);
  EXPECT_EQ(logout.value, Json("Stop active agents before signing out of ChatGPT"));
  // Both refusals have to come before any change, so the saved tokens must still load.
  EXPECT_TRUE(f.stored());
}

TEST(ChatgptAccountCommands, SignOutAndCancelAnswerNullWithNothingToDo) {
  AccountCommands f;
  ASSERT_TRUE(services::save_chatgpt_tokens(*f.env.state->db, f.env.state->settings->value.db_path,
                                            {.access_token = "at"}));
  // The key is set in the settings too, because signing out has to clear both the stored tokens
  // and the copy in memory.
  f.env.state->settings->value.providers[ProviderKind::chatgpt].api_key = "at";
  // The first round removes the account and the second finds none. Both must answer null, so
  // signing out can be repeated.
  for (int time = 0; time < 2; ++time) {
    const Answer logout = f.run("chatgpt_logout");
    EXPECT_TRUE(logout.ok) << logout.value.dump();
    EXPECT_EQ(logout.value, Json(nullptr));
  }
  EXPECT_FALSE(f.stored());
  EXPECT_FALSE(f.env.state->settings->value.providers[ProviderKind::chatgpt].api_key);
  const Answer cancel = f.run("chatgpt_login_cancel");
  EXPECT_TRUE(cancel.ok);
  EXPECT_EQ(cancel.value, Json(nullptr));
}

}  // namespace
}  // namespace vorlik::commands
