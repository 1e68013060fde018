/*
 * Runs the update commands by name through the dispatcher, in a program that was not started from
 * an installed bundle, and compares the answers.
 */
#include "commands/updates.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/dispatcher.hpp"
#include "commands/info.hpp"
#include "commands/test_support.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::commands {
namespace {

namespace fs = std::filesystem;

struct UpdateCommands {
  vorlik::testing::ScratchDir dir;
  CommandEnv env;

  UpdateCommands() {
    auto state = std::make_shared<settings::AppState>();
    state->settings = std::make_shared<settings::SharedSettings>();
    state->settings->value.db_path = dir / "vorlik.db";
    env.state = std::move(state);
    // The folder is made first because an ofstream creates no directories. The manifest names
    // build_id() + 1, one above the running build, so a null answer to the check cannot be
    // explained by there being nothing newer.
    fs::create_directories(dir / "updates");
    std::ofstream(dir / "updates" / "latest.json")
        << R"({"version":"9.9","buildId":)" << build_id() + 1 << R"(,"builtAt":"t"})";
  }

  Answer run(const std::string& name) {
    testing::PendingCall pending(name, Json::object());
    EXPECT_TRUE(dispatch_command(pending.call, env)) << name;
    return pending.wait();
  }
};

// The test program runs from the build folder, as a development run does.
TEST(UpdateCommandsTest, ADevelopmentRunIsOfferedNothingAndCannotInstall) {
  UpdateCommands commands;
  const Answer check = commands.run("update_check");
  EXPECT_TRUE(check.ok);
  EXPECT_TRUE(check.value.is_null());
  // Without a bundle the check succeeds with null, but the install is a failure with status 400.
  const Answer install = commands.run("update_install");
  EXPECT_FALSE(install.ok);
  EXPECT_EQ(
      install.value,
      Json({{"status", 400},
            {"message", "Not running from an installed app bundle — use npm run app:install"}}));
}

}  // namespace
}  // namespace vorlik::commands
