/*
 * Runs the provider commands through the dispatcher over a database file, and checks the model
 * list built from provider statuses. The fixture keeps one set of defaults and can rebuild the
 * state from the file, so a test can tell what was stored from what merely sat in memory. Updates
 * are checked at three places: the command's answer, the effective settings, and the stored rows
 * or files. Refusals are compared word for word.
 */
#include "commands/providers.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/engine/live_run_registry.hpp"
#include "commands/dispatcher.hpp"
#include "commands/info.hpp"
#include "commands/test_support.hpp"
#include "db/open.hpp"
#include "db/test_support.hpp"
#include "services/chatgpt_auth.hpp"
#include "services/provider_settings.hpp"
#include "settings/settings_store.hpp"
#include "support/loopback_http_server.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::commands {
namespace {

namespace fs = std::filesystem;
using records::ProviderKind;

// One distinctive text, so that a plain search through answers, log output and files shows whether
// a key got out.
constexpr std::string_view kSecret = "sk-provider-secret-0123456789";

// The commands over a database file that can be closed and opened again, as a restart does.
struct ProviderCommands {
  // Declared before `env`, so it is destroyed after it and the folder outlives the state that has
  // the database open.
  vorlik::testing::ScratchDir dir;
  fs::path db_path = dir / "data" / "vorlik.db";
  std::shared_ptr<settings::ProviderDefaultsState> defaults =
      std::make_shared<settings::ProviderDefaultsState>();
  CommandEnv env;

  ProviderCommands() {
    // These defaults are what a deleted setting falls back to: a key, a CLI path and an address.
    // The other providers get none here.
    defaults->providers[ProviderKind::openai].api_key = "env-openai";
    defaults->providers[ProviderKind::claude].cli_path = "/found/claude";
    defaults->providers[ProviderKind::anthropic].base_url = "https://api.anthropic.com";
    env.provider_defaults = defaults;
    reopen();
  }

  // A fresh state as start-up builds it: defaults, then the stored values over them.
  void reopen() {
    auto state = std::make_shared<settings::AppState>();
    state->db.reset();
    state->db = db::open_database(db_path).value();
    state->settings = std::make_shared<settings::SharedSettings>();
    state->settings->value.db_path = db_path;
    // The defaults have to be copied in first, because the stored values are laid over them next.
    // `defaults` itself is kept for later fallbacks.
    state->settings->value.providers = defaults->providers;
    services::apply_stored_provider_settings(*state->db, *state->settings, *defaults);
    env.state = std::move(state);
  }

  // Returns the whole answer, so that a test can look at a refusal as well as a result.
  Answer run(const std::string& name, Json args) {
    testing::PendingCall pending(name, std::move(args));
    EXPECT_TRUE(dispatch_command(pending.call, env)) << name;
    return pending.wait();
  }

  // Wraps the patch as the `input` argument and expects success; tests of refusals call `run`
  // instead.
  Json update(Json input) {
    Answer answer = run("update_provider_config", Json{{"input", std::move(input)}});
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value;
  }

  // Reads the effective settings in memory, where the key is in clear, which the answers do not
  // show.
  const settings::ProviderSettings& effective(ProviderKind kind) const {
    return env.state->settings->value.providers[kind];
  }
};

TEST(ProviderConfig, ViewListsEveryKeyInOrderAndNoSecret) {
  ProviderCommands f;
  // The blanks and the tab around the key are there to be trimmed: the effective key further down
  // equals the bare text.
  const Json view = f.update({{"openaiApiKey", "  " + std::string(kSecret) + "\t"}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : view.items()) keys.push_back(key);
  // Keys appear as `Set` and `Stored` flags, while paths and addresses appear as values. `Set`
  // speaks of the effective value and `Stored` of the database, so a default makes the first true
  // without the second.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "claudeBinPath",           "codexBinPath",           "claudeBinPathStored",
                      "codexBinPathStored",      "ollamaApiKeySet",        "ollamaApiKeyStored",
                      "openrouterApiKeySet",     "openrouterApiKeyStored", "huggingfaceApiKeySet",
                      "huggingfaceApiKeyStored", "cerebrasApiKeySet",      "cerebrasApiKeyStored",
                      "anthropicApiKeySet",      "anthropicApiKeyStored",  "anthropicBaseUrl",
                      "anthropicBaseUrlStored",  "openaiApiKeySet",        "openaiApiKeyStored",
                      "azureApiKeySet",          "azureApiKeyStored",      "azureBaseUrl",
                      "azureBaseUrlStored",      "grokApiKeySet",          "grokApiKeyStored",
                      "chatgptConnected",        "chatgptAccountEmail",    "chatgptPlan"}));
  EXPECT_TRUE(view["openaiApiKeySet"]);
  EXPECT_TRUE(view["openaiApiKeyStored"]);
  EXPECT_EQ(view["chatgptAccountEmail"], nullptr);
  EXPECT_EQ(f.effective(ProviderKind::openai).api_key, kSecret);
  EXPECT_EQ(view.dump().find(kSecret), std::string::npos);
  // Reading the configuration afterwards gives exactly what the update had answered.
  EXPECT_EQ(f.run("get_provider_config", Json::object()).value, view);
}

TEST(ProviderConfig, ChangesPersistAcrossAReopenedDatabase) {
  ProviderCommands f;
  f.update({{"openaiApiKey", std::string(kSecret)},
            {"claudeBinPath", "/opt/claude"},
            {"anthropicBaseUrl", "x"},
            {"grokApiKey", "xai-key"}});
  // From here on the values can come just from the file or the defaults, since the settings are
  // built anew.
  f.reopen();
  Json view = f.run("get_provider_config", Json::object()).value;
  EXPECT_EQ(view["claudeBinPath"], "/opt/claude");
  EXPECT_TRUE(view["claudeBinPathStored"]);
  EXPECT_EQ(view["anthropicBaseUrl"], "x");  // not an address, kept as sent
  EXPECT_TRUE(view["grokApiKeySet"]);
  EXPECT_EQ(f.effective(ProviderKind::openai).api_key, kSecret);

  // null and a blank text both delete; the settings fall back to their defaults.
  view = f.update({{"openaiApiKey", nullptr}, {"claudeBinPath", " \u3000 "}, {"grokApiKey", ""}});
  // Reopening again shows that the deletions reached the file. The path had been set to blanks
  // around an ideographic space, so trimming has to cover more than ASCII blanks.
  f.reopen();
  view = f.run("get_provider_config", Json::object()).value;
  EXPECT_EQ(view["claudeBinPath"], "/found/claude");
  EXPECT_FALSE(view["claudeBinPathStored"]);
  EXPECT_TRUE(view["openaiApiKeySet"]);  // the default key from the environment
  EXPECT_FALSE(view["openaiApiKeyStored"]);
  // No default exists for this key, so deleting it clears `Set` as well, unlike the OpenAI key
  // above.
  EXPECT_FALSE(view["grokApiKeySet"]);
  EXPECT_EQ(f.effective(ProviderKind::openai).api_key, "env-openai");
}

TEST(ProviderConfig, SealedKeyIsFoundNowhereInClear) {
  ProviderCommands f;
  ::testing::internal::CaptureStderr();
  // Stores the same text under two settings while stderr is captured, so a leak through either one
  // would be found by the same search.
  f.update({{"azureApiKey", std::string(kSecret)}, {"openaiApiKey", std::string(kSecret)}});
  std::string answers;
  for (const char* command : {"get_provider_config", "provider_statuses", "list_models"})
    answers += f.run(command, Json::object()).value.dump();
  // A refused update is searched too, since error texts are also answers.
  answers += f.run("update_provider_config", Json{{"input", {{"grokApiKey", 5}}}}).value.dump();
  EXPECT_EQ(answers.find(kSecret), std::string::npos);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find(kSecret), std::string::npos);
  f.env.state->db.reset();
  // Goes through the whole folder and not just the database file, so that other files written
  // beside it are covered; `secret.key` is the one left out.
  for (const auto& entry : fs::directory_iterator(f.db_path.parent_path())) {
    if (entry.path().filename() == "secret.key") continue;
    EXPECT_EQ(db::testing::read_file(entry.path()).find(kSecret), std::string::npos)
        << entry.path();
  }
}

TEST(ProviderConfig, UnreadableStoredValueShowsAsNotStoredAndIsReplaced) {
  ProviderCommands f;
  // Written straight to the settings table, past the command, because an update would store a
  // readable value.
  ASSERT_TRUE(settings::upsert_setting(*f.env.state->db, "provider.grokApiKey", "v1:broken"));
  EXPECT_FALSE(f.run("get_provider_config", Json::object()).value["grokApiKeyStored"]);
  // Replacing the value works although the old one cannot be read.
  EXPECT_TRUE(f.update({{"grokApiKey", "xai"}})["grokApiKeyStored"]);
}

TEST(ProviderConfig, RefusesBadPatchesAndLiveRunsWithoutWriting) {
  ProviderCommands f;
  struct Case {
    Json args;
    std::string refusal;
  };
  // Argument errors are expected as plain text, not as a status with a message. The second case
  // puts a good key beside a bad value: the whole patch has to fail, and the checks at the end
  // look for that good key.
  const Case cases[] = {
      {{{"input", {{"openaiApiKey", 5}}}},
       "invalid args `input` for command `update_provider_config`: invalid type: integer `5`, "
       "expected a string or null"},
      {{{"input", {{"grokApiKey", "k"}, {"azureBaseUrl", true}}}},
       "invalid args `input` for command `update_provider_config`: invalid type: boolean `true`, "
       "expected a string or null"},
      {{{"input", "all"}},
       "invalid args `input` for command `update_provider_config`: invalid type: string \"all\", "
       "expected a map"},
      {Json::object(),
       "invalid args `input` for command `update_provider_config`: missing field `input`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const Answer answer = f.run("update_provider_config", c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.refusal);
  }

  // The run names no repository, and still blocks the update: credentials and CLI paths are shared
  // by all runs.
  auto run = std::make_shared<agent::LiveRun>(agent::LiveRunInfo{"run_live", "thread_1"});
  agent::insert_live_run(f.env.live_runs, run);
  // The empty patch would change nothing, yet it is refused like the other.
  for (const Json& input : {Json::object(), Json{{"grokApiKey", "k"}}}) {
    const Answer answer = f.run("update_provider_config", Json{{"input", input}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, (Json{{"status", 409},
                                  {"message",
                                   "Stop active agents before changing provider credentials or "
                                   "CLI paths"}}));
  }
  EXPECT_FALSE(f.run("get_provider_config", Json::object()).value["grokApiKeyStored"]);
  // The flag alone would not prove that nothing was written, since an unreadable row also shows as
  // not stored. This looks for the row itself.
  EXPECT_EQ(settings::get_setting_string(*f.env.state->db, "provider.grokApiKey").value(),
            std::nullopt);
}

TEST(ProviderStatuses, ElevenEntriesAndAFailedRefreshShowsOnTheAccountOnly) {
  ProviderCommands f;
  // An expiry of 0 lies far in the past, so asking for the statuses has to try a refresh.
  const services::ChatgptTokens due{.access_token = "at",
                                    .refresh_token = "rt",
                                    .id_token = std::nullopt,
                                    .account_id = "acct",
                                    .expires_at = 0};
  ASSERT_TRUE(services::save_chatgpt_tokens(*f.env.state->db, f.db_path, due));
  // Points the refresh at a local port that refuses connections, so it fails without reaching an
  // outside service.
  f.env.state->settings->value.chatgpt_auth_url =
      "http://127.0.0.1:" + std::to_string(vorlik::testing::refused_loopback_port());
  const Json statuses = f.run("provider_statuses", Json::object()).value;
  // The list is complete although the refresh failed: the failure becomes the detail of one entry,
  // not an error of the command.
  ASSERT_EQ(statuses.size(), 11u);
  const Json& chatgpt = statuses[2];
  EXPECT_EQ(chatgpt["provider"], "chatgpt");
  EXPECT_FALSE(chatgpt["available"]);
  EXPECT_EQ(chatgpt["detail"], "ChatGPT token refresh failed: connection refused");
  // Without a usable account the lists are empty arrays, not null.
  EXPECT_EQ(chatgpt["models"], Json::array());
  EXPECT_EQ(chatgpt["fastModels"], Json::array());
  EXPECT_EQ(statuses[4]["detail"], "OpenAI API at ");  // the defaults' key, no address
}

TEST(ListModels, EveryStatusModelOnceForItsProviderWithTheDefaultsMarked) {
  settings::EffectiveSettings settings;
  settings.providers[ProviderKind::openai].model = "gpt-5";
  // Set on purpose to a model the account also lists: the result must still mark `gpt-5.6-sol`,
  // the fixed model, and not this one.
  settings.providers[ProviderKind::chatgpt].model = "gpt-5";
  const std::vector<agent::ProviderStatus> statuses = {
      {.provider = ProviderKind::openai,
       .available = true,
       .models = {"gpt-5", "o3"},
       .fast_models = {"o3", "o9"},
       .hidden_models = {"o3"}},
      {.provider = ProviderKind::chatgpt, .models = {"gpt-5", "gpt-5.6-sol"}},
      {.provider = ProviderKind::grok, .available = true},
  };
  // Two models from each of the first two providers make four entries; grok lists none and adds
  // nothing. `o9` is named as fast but is no model of the status, so it does not appear, and
  // `gpt-5` appears once for each provider.
  EXPECT_EQ(to_json_value(model_entries(statuses, settings)), Json::parse(R"([
      {"id":"gpt-5","provider":"openai","available":true,"fast":false,"hidden":false,"isDefault":true},
      {"id":"o3","provider":"openai","available":true,"fast":true,"hidden":true,"isDefault":false},
      {"id":"gpt-5","provider":"chatgpt","available":false,"fast":false,"hidden":false,"isDefault":false},
      {"id":"gpt-5.6-sol","provider":"chatgpt","available":false,"fast":false,"hidden":false,"isDefault":true}])"));
}

}  // namespace
}  // namespace vorlik::commands
