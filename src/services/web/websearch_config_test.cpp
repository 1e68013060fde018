/*
 * Checks how stored rows become a WebSearchConfig, good and malformed ones alike. The fixture
 * keeps the rows in an in-memory database, while the path in a scratch folder serves the sealing
 * and opening of the API key. Rows are written straight through the settings store, past the
 * checks of the update function, so that shapes it would not write can be tried.
 */
#include "services/web/websearch_config.hpp"

#include <gtest/gtest.h>

#include "db/open.hpp"
#include "services/secrets.hpp"
#include "settings/settings_store.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services::web {
namespace {

using vorlik::testing::ScratchDir;

class WebSearchSettings : public ::testing::Test {
 protected:
  WebSearchConfig load() { return load_websearch_config(*db, db_path); }
  void store(std::string_view key, const json& value) {
    // A fatal assertion in a helper ends only the helper; the calling test goes on and fails at
    // its own expectations.
    ASSERT_TRUE(settings::upsert_setting(*db, key, value));
  }
  void store_text(std::string_view key, std::string_view text) { store(key, json::parse(text)); }

  // Declared before `db_path`, which is built from it; members are initialised in this order.
  ScratchDir dir;
  std::filesystem::path db_path = dir / "vorlik.db";
  std::shared_ptr<db::Db> db = db::open_memory_database().value();
};

TEST_F(WebSearchSettings, NothingStoredGivesTheDefaults) {
  const auto config = load();
  // The dump lists its keys in byte order, not in the order of the enum.
  EXPECT_EQ(
      engines_table_json(config.engines).dump(),
      R"({"bing":{"enabled":true,"weight":1.0},"brave":{"enabled":true,"weight":1.0},)"
      R"("braveApi":{"enabled":true,"weight":1.5},"duckduckgo":{"enabled":true,"weight":1.0},)"
      R"("wikipedia":{"enabled":true,"weight":0.5}})");
  EXPECT_EQ(config.safesearch, SafeSearch::moderate);
  EXPECT_EQ(config.locale, std::nullopt);
  EXPECT_EQ(config.brave_api_key, std::nullopt);
}

TEST_F(WebSearchSettings, AStoredTableOverlaysTheDefaultsOrIsDiscardedWhole) {
  const json defaults = engines_table_json(default_engine_configs());
  // Three readable shapes of one entry: an object, an array by position, and an object with an
  // unknown member, which is passed over. The engines not named must keep their defaults.
  for (const std::string_view good :
       {R"({"bing": {"enabled": false, "weight": 2}})", R"({"bing": [false, 2.0]})",
        R"({"bing": {"enabled": false, "weight": 2, "note": "x"}})"}) {
    store_text(kEnginesKey, good);
    json expected = defaults;
    expected["bing"] = {{"enabled", false}, {"weight", 2.0}};
    EXPECT_EQ(engines_table_json(load().engines), expected) << good;
  }
  // Each table is refused for one fault: a missing weight, an array too short or too long, a wrong
  // type, an unknown engine, a null weight, a table that is no object. In the first, the sound
  // duckduckgo entry must not survive the bad bing entry, so the result equals the plain defaults.
  for (const std::string_view bad :
       {R"({"duckduckgo": [false, 1], "bing": {"enabled": false}})", R"({"bing": [false]})",
        R"({"bing": [false, 2, 3]})", R"({"bing": {"enabled": "no", "weight": 1}})",
        R"({"brave": [true, 1], "google": {"enabled": true, "weight": 1}})",
        R"({"bing": {"enabled": true, "weight": null}})", R"([["bing", [true, 1]]])"}) {
    store_text(kEnginesKey, bad);
    EXPECT_EQ(engines_table_json(load().engines), defaults) << bad;
  }
  // Loading sets no range on a weight, so a negative one comes through unchanged.
  store_text(kEnginesKey, R"({"wikipedia": [true, -3]})");
  EXPECT_EQ(load().engines.at(EngineId::wikipedia).weight, -3.0F);
}

TEST_F(WebSearchSettings, EachOtherSettingFallsBackOnItsOwn) {
  struct Case {
    std::string stored;
    SafeSearch level;
  };
  // Names match with case and a number is not taken as a position, so "STRICT" and 2 both give
  // moderate, though 2 is the value of strict.
  for (const auto& c :
       {Case{R"("strict")", SafeSearch::strict}, Case{R"("off")", SafeSearch::off},
        Case{R"("STRICT")", SafeSearch::moderate}, Case{"2", SafeSearch::moderate},
        Case{"null", SafeSearch::moderate}, Case{R"({"strict": null})", SafeSearch::strict}}) {
    store_text(kSafeSearchKey, c.stored);
    EXPECT_EQ(load().safesearch, c.level) << c.stored;
  }
  // Blank text and a number count as no locale, while " de-DE" shows that a usable one is not
  // trimmed on loading.
  for (const auto& [stored, locale] :
       std::vector<std::pair<std::string, std::optional<std::string>>>{{R"("")", std::nullopt},
                                                                       {R"("   ")", std::nullopt},
                                                                       {"7", std::nullopt},
                                                                       {R"(" de-DE")", " de-DE"},
                                                                       {R"("en-US")", "en-US"}}) {
    store_text(kLocaleKey, stored);
    EXPECT_EQ(load().locale, locale) << stored;
  }

  // Sealed and opened with the same `db_path`, since both calls take it to reach the secret.
  store(kBraveApiKeyKey, encrypt_secret(db_path, "brave-key").value());
  EXPECT_EQ(load().brave_api_key, "brave-key");
  store(kBraveApiKeyKey, "not sealed");
  const auto config = load();
  EXPECT_EQ(config.brave_api_key, std::nullopt);
  // "en-US" is still stored from the loop's last round; the unreadable key beside it must not
  // disturb it.
  EXPECT_EQ(config.locale, "en-US");
}

}  // namespace
}  // namespace vorlik::services::web
