/*
 * Runs the settings store against an in-memory database and checks both what the accessors return
 * and the raw rows behind them. Each test gets its own fixture, and so opens its own database.
 */
#include "settings/settings_store.hpp"

#include <gtest/gtest.h>

#include "db/open.hpp"
#include "db/test_support.hpp"

namespace vorlik::settings {
namespace {

class SettingsStore : public ::testing::Test {
 protected:
  std::shared_ptr<db::Db> db = db::open_memory_database().value();

  // Flattens a row into one string, so a check can cover the stored text and its stamp together.
  std::vector<std::string> rows() {
    return db::testing::texts(*db, "SELECT key || '=' || value || '@' || updated_at FROM settings");
  }
};

TEST_F(SettingsStore, ReadsWritesAndReplacesOneRowPerKey) {
  EXPECT_EQ(get_setting(*db, "seedHash").value(), std::nullopt);
  ASSERT_TRUE(upsert_setting(*db, "deletedBuiltinFlowIds", json::array({"a"})));
  EXPECT_EQ(get_setting(*db, "deletedBuiltinFlowIds").value(), json::array({"a"}));
  const auto first = rows();
  ASSERT_EQ(first.size(), 1u);
  // The stamp varies, so only its length is checked: 28 characters up to and including the @, plus
  // 24 for the time, makes 52.
  EXPECT_EQ(first[0].size(), std::string(R"(deletedBuiltinFlowIds=["a"]@)").size() + 24);

  ASSERT_TRUE(upsert_setting(*db, "deletedBuiltinFlowIds", json::array({"b", "c"})));
  const auto second = rows();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(second[0].starts_with(R"(deletedBuiltinFlowIds=["b","c"]@)")) << second[0];
  // Equal stamps pass too, since both writes can fall in the same instant of the clock.
  EXPECT_GE(second[0].substr(second[0].find('@')), first[0].substr(first[0].find('@')));

  ASSERT_TRUE(delete_setting(*db, "deletedBuiltinFlowIds"));
  // The second call finds no row and must still succeed.
  ASSERT_TRUE(delete_setting(*db, "deletedBuiltinFlowIds"));
  EXPECT_TRUE(rows().empty());
}

TEST_F(SettingsStore, StringReaderTakesOnlyJsonStrings) {
  ASSERT_TRUE(upsert_setting(*db, "n", 5));
  ASSERT_TRUE(upsert_setting(*db, "s", "x"));
  EXPECT_EQ(get_setting_string(*db, "n").value(), std::nullopt);
  EXPECT_EQ(get_setting_string(*db, "s").value(), "x");
  EXPECT_EQ(get_setting_string(*db, "missing").value(), std::nullopt);
  // The column holds JSON text, so a string keeps its quotes.
  EXPECT_EQ(db::testing::texts(*db, "SELECT value FROM settings WHERE key = 's'"),
            std::vector<std::string>{"\"x\""});
}

}  // namespace
}  // namespace vorlik::settings
