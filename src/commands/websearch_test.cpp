/*
 * Sends web search configuration commands through the dispatcher to a database in a scratch
 * directory, then checks both the answers and the settings left in storage. The fixture prepares
 * an open database and settings that carry its path; no test here runs a search.
 */
#include "commands/websearch.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "commands/dispatcher.hpp"
#include "commands/test_support.hpp"
#include "db/open.hpp"
#include "settings/settings_store.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::commands {
namespace {

struct WebSearchCommands {
  // Declared before env so that it is destroyed after it: the state env holds is let go before the
  // directory.
  vorlik::testing::ScratchDir dir;
  CommandEnv env;

  WebSearchCommands() {
    auto state = std::make_shared<settings::AppState>();
    state->db = db::open_database(dir / "vorlik.db").value();
    state->settings = std::make_shared<settings::SharedSettings>();
    // The handlers copy the path from here, so it must name the file opened above.
    state->settings->value.db_path = dir / "vorlik.db";
    env.state = std::move(state);
  }

  // The expectation covers only the dispatch itself. A refused command still comes back as an
  // Answer with ok false, which the caller checks.
  Answer run(const std::string& name, Json args) {
    testing::PendingCall pending(name, std::move(args));
    EXPECT_TRUE(dispatch_command(pending.call, env)) << name;
    return pending.wait();
  }

  std::vector<std::string> stored_keys() {
    std::vector<std::string> keys;
    for (const char* key : {"websearch.engines", "websearch.safesearch", "websearch.locale",
                            "websearch.braveApiKey"}) {
      // The outer value() unwraps the read; what remains tells whether the key has a value.
      if (settings::get_setting(*env.state->db, key).value()) keys.push_back(key);
    }
    return keys;
  }
};

TEST(WebSearchCommands, UpdatesAnswerTheViewAndNeverTheKey) {
  WebSearchCommands f;
  const Answer updated = f.run("update_websearch_config",
                               Json{{"input",
                                     {{"engines", {{"bing", {{"enabled", false}, {"weight", 2}}}}},
                                      {"safesearch", "strict"},
                                      {"locale", " en-US "},
                                      {"braveApiKey", "brave-secret-key"}}}});
  ASSERT_TRUE(updated.ok) << updated.value.dump();
  EXPECT_EQ(updated.value["engines"]["bing"], (Json{{"enabled", false}, {"weight", 2.0}}));
  EXPECT_EQ(updated.value["locale"], "en-US");
  EXPECT_EQ(updated.value["braveApiKeySet"], true);
  // The whole answer is searched as text, so the key would be found under any field name.
  EXPECT_EQ(updated.value.dump().find("brave-secret-key"), std::string::npos);
  const Answer read = f.run("get_websearch_config", Json::object());
  ASSERT_TRUE(read.ok);
  // A separate read gives the same view, so the update was stored and not just echoed.
  EXPECT_EQ(read.value, updated.value);
  // The array form of the patch: engines, safesearch, locale, key.
  const Answer array_form =
      f.run("update_websearch_config", Json{{"input", Json::array({nullptr, "off"})}});
  ASSERT_TRUE(array_form.ok) << array_form.value.dump();
  EXPECT_EQ(array_form.value["safesearch"], "off");
}

TEST(WebSearchCommands, ARefusedInputWritesNothing) {
  WebSearchCommands f;
  // Four of these inputs carry two fields, so storing one before refusing the other would leave a
  // key for the check after the loop.
  for (const Json& input :
       {Json{{"engines", {{"google", {{"enabled", true}, {"weight", 1}}}}}, {"locale", "de"}},
        Json{{"engines", {{"bing", {{"enabled", false}}}}}, {"braveApiKey", "k"}},
        Json{{"safesearch", "STRICT"}, {"locale", "de"}},
        Json{{"engines", {{"bing", {{"enabled", true}, {"weight", 1e300}}}}}, {"locale", "de"}},
        Json{{"locale", "de/evil.example#"}}}) {
    const Answer refused = f.run("update_websearch_config", Json{{"input", input}});
    EXPECT_FALSE(refused.ok) << input.dump();
  }
  EXPECT_TRUE(f.stored_keys().empty());
}

}  // namespace
}  // namespace vorlik::commands
