/*
 * Checks the JSON text of one repository record, then sends the scan command through the
 * dispatcher with a state that has default settings and nothing else filled in.
 */
#include "commands/repos.hpp"

#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "commands/test_support.hpp"

namespace vorlik::commands {
namespace {

TEST(ScanRepos, AnswersRepositoriesWithEveryKeyAndNeedsRefresh) {
  // Comparing the dumped text fixes the key names and their order, and shows that unset values are
  // written as null, not left out.
  EXPECT_EQ(
      write_json_record(settings::RepoInfo{.path = "/c/app", .name = "app", .dirty = true}).dump(),
      R"({"path":"/c/app","name":"app","remoteUrl":null,"isGitHub":false,)"
      R"("githubOwner":null,"githubRepo":null,"branch":null,"dirty":true,)"
      R"("lastCommitAt":null})");

  auto state = std::make_shared<settings::AppState>();
  state->settings = std::make_shared<settings::SharedSettings>();
  CommandEnv env{state, nullptr, {}};
  auto run = [&](Json args) {
    testing::PendingCall pending("scan_repos", std::move(args));
    EXPECT_TRUE(dispatch_command(pending.call, env));
    return pending.wait();
  };
  EXPECT_EQ(run({{"refresh", false}}).value, Json::array());
  // Null does not fall back to the member's default of false; the refusal is a plain text naming
  // the argument and the command.
  EXPECT_EQ(run({{"refresh", nullptr}}).value,
            "invalid args `refresh` for command `scan_repos`: invalid type: null, expected a "
            "boolean");
}

}  // namespace
}  // namespace vorlik::commands
