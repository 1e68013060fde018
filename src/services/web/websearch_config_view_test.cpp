/*
 * Checks updates of the web search settings from both ends: the view they answer and the rows they
 * leave. The fixture holds an in-memory database and a scratch path that the sealing of the API
 * key uses. Reading the rows directly shows what the view hides, such as whether a row exists and
 * that the key is not kept as plain text.
 */
#include "services/web/websearch_config_view.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/json_text.hpp"
#include "db/open.hpp"
#include "settings/settings_store.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services::web {
namespace {

using vorlik::testing::ScratchDir;

class WebSearchSettingsUpdate : public ::testing::Test {
 protected:
  Result<WebSearchConfigView> update(const WebSearchConfigPatch& patch) {
    return update_websearch_settings(*db, db_path, patch);
  }
  // None when there is no row. A failed read makes value() throw, which fails the test instead of
  // passing for a missing row.
  std::optional<json> stored(std::string_view key) {
    return settings::get_setting(*db, key).value();
  }

  ScratchDir dir;
  std::filesystem::path db_path = dir / "vorlik.db";
  std::shared_ptr<db::Db> db = db::open_memory_database().value();
};

TEST_F(WebSearchSettingsUpdate, WritesWhatThePatchNamesAndAnswersTheViewReadBack) {
  // A patch that names nothing passes the checks, writes nothing and still answers the view.
  const auto untouched = update({});
  ASSERT_TRUE(untouched.has_value());
  // The view is written in the order of its fields, duckduckgo first, while the stored table
  // further down has its keys in byte order.
  EXPECT_EQ(
      write_json_text(*untouched),
      R"({"engines":{"duckduckgo":{"enabled":true,"weight":1.0},"brave":{"enabled":true,"weight":1.0},)"
      R"("bing":{"enabled":true,"weight":1.0},"wikipedia":{"enabled":true,"weight":0.5},)"
      R"("braveApi":{"enabled":true,"weight":1.5}},"safesearch":"moderate","locale":null,"braveApiKeySet":false})");
  // The defaults shown must not have been written as rows along the way.
  for (const auto key : {kEnginesKey, kSafeSearchKey, kLocaleKey, kBraveApiKeyKey})
    EXPECT_EQ(stored(key), std::nullopt) << key;

  // Names each setting at once. Locale and key carry outer blanks, which must be gone from what is
  // stored.
  const auto view =
      update({.engines = std::map<EngineId, EngineConfig>{{EngineId::bing, {false, 2.0F}},
                                                          {EngineId::wikipedia, {true, 0.3F}}},
              .safesearch = SafeSearch::strict,
              .locale = std::optional<std::string>(" de-DE "),
              .brave_api_key = std::optional<std::string>("  brave-key ")});
  ASSERT_TRUE(view.has_value()) << view.error().message;
  // Only bing and wikipedia were named, yet the row holds all five engines. 0.3F appears as the
  // double it widens to.
  EXPECT_EQ(
      to_json_text(*stored(kEnginesKey)),
      R"({"bing":{"enabled":false,"weight":2.0},"brave":{"enabled":true,"weight":1.0},)"
      R"("braveApi":{"enabled":true,"weight":1.5},"duckduckgo":{"enabled":true,"weight":1.0},)"
      R"("wikipedia":{"enabled":true,"weight":0.30000001192092896}})");
  EXPECT_EQ(stored(kSafeSearchKey), json("strict"));
  EXPECT_EQ(stored(kLocaleKey), json("de-DE"));
  // The row must not contain the plain key, and loading must still bring it back without its
  // blanks.
  const std::string sealed = stored(kBraveApiKeyKey)->get<std::string>();
  EXPECT_EQ(sealed.find("brave-key"), std::string::npos);
  EXPECT_EQ(load_websearch_config(*db, db_path).brave_api_key, "brave-key");
  // The view writes the weight as a 32-bit float, so the same value reads 0.3 here and not
  // 0.30000001192092896.
  EXPECT_EQ(write_json_text(view->engines.wikipedia), R"({"enabled":true,"weight":0.3})");
  EXPECT_TRUE(view->brave_api_key_set);
  EXPECT_EQ(view->locale, "de-DE");

  // Null keeps the engines and the level and deletes the rest; blank deletes too.
  ASSERT_TRUE(update(
      {.locale = std::optional<std::string>(), .brave_api_key = std::optional<std::string>("  ")}));
  EXPECT_EQ(stored(kLocaleKey), std::nullopt);
  EXPECT_EQ(stored(kBraveApiKeyKey), std::nullopt);
  // The level was not named in the second patch and must survive it.
  EXPECT_EQ(stored(kSafeSearchKey), json("strict"));
}

TEST_F(WebSearchSettingsUpdate, ARefusedPatchWritesNothing) {
  struct Case {
    WebSearchConfigPatch patch;
    std::string message;
  };
  // The first two cases pair the fault with a sound setting, a key and a level. Those must not be
  // written either, which shows that the check covers the whole patch before any row changes. The
  // locale cases each hold a character outside the allowed set: "/", "@" and a blank.
  const Case cases[] = {
      {{.engines =
            std::map<EngineId, EngineConfig>{
                {EngineId::bing, {true, std::numeric_limits<float>::infinity()}}},
        .brave_api_key = std::optional<std::string>("k")},
       "The weight of bing is too large"},
      {{.safesearch = SafeSearch::off, .locale = std::optional<std::string>("de/evil")},
       "A region may hold only letters, digits and \"-\""},
      {{.locale = std::optional<std::string>("en@x")},
       "A region may hold only letters, digits and \"-\""},
      {{.locale = std::optional<std::string>("e n")},
       "A region may hold only letters, digits and \"-\""},
  };
  // The cases share one database, so a row left by an earlier case would show up in a later one.
  for (const auto& c : cases) {
    const auto refused = update(c.patch);
    ASSERT_FALSE(refused.has_value()) << c.message;
    EXPECT_EQ(refused.error(), (AppError{400, c.message}));
    for (const auto key : {kEnginesKey, kSafeSearchKey, kLocaleKey, kBraveApiKeyKey})
      EXPECT_EQ(stored(key), std::nullopt) << key;
  }
}

TEST_F(WebSearchSettingsUpdate, AKeyThatNoLongerDeciphersShowsAsNotSet) {
  // Written past the update function, which would have sealed it. The row exists but cannot be
  // opened, so the view must say not set and must not fail.
  ASSERT_TRUE(settings::upsert_setting(*db, kBraveApiKeyKey, "v1:not:a:sealed-value"));
  EXPECT_FALSE(build_websearch_config_view(*db, db_path).brave_api_key_set);
}

}  // namespace
}  // namespace vorlik::services::web
