/*
 * Checks how stored, defective and missing provider values combine with defaults, using a real
 * database file and key file in a scratch folder. The fixture can plant properly sealed values as
 * well as raw JSON, which lets the tests reach the separate ways a value can count as not stored.
 */
#include "services/provider_settings.hpp"

#include <gtest/gtest.h>

#include "db/open.hpp"
#include "db/test_support.hpp"
#include "services/secrets.hpp"
#include "settings/settings_store.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services {
namespace {

using records::ProviderKind;

namespace fs = std::filesystem;
using vorlik::testing::ScratchDir;

// Positions in records::kProviderSettings, counted from 0; they must move with that table.
constexpr std::size_t kOpenai = 8, kOllama = 2, kAzureBase = 10, kClaudeBin = 0;

// Member order matters: db_path needs dir, and db needs db_path. Destruction runs the other way,
// so db is released before dir.
struct Fixture {
  ScratchDir dir;
  fs::path db_path = dir / "data" / "vorlik.db";
  std::shared_ptr<db::Db> db = db::open_database(db_path).value();
  settings::SharedSettings settings;
  settings::ProviderDefaultsState defaults;

  // Gives settings and defaults the same values, the state in which start-up finds them before
  // stored rows are applied.
  Fixture() {
    settings.value.db_path = db_path;
    settings.value.providers[ProviderKind::ollama].api_key =
        defaults.providers[ProviderKind::ollama].api_key = "env-ollama";
    settings.value.providers[ProviderKind::claude].cli_path =
        defaults.providers[ProviderKind::claude].cli_path = "/found/claude";
  }
  // Writes the JSON as it is, without sealing, so a test can plant what the services would not
  // write.
  void store(std::size_t index, const json& value) {
    ASSERT_TRUE(settings::upsert_setting(*db, records::kProviderSettings[index].key, value));
  }
  void seal(std::size_t index, const std::string& plain) {
    store(index, encrypt_secret(db_path, plain).value());
  }
};

// The number 5 is not a string. "v1:not:a:payload" has the four parts a payload needs, but "not"
// cannot decode to a 12-byte nonce. Both must leave the default standing, which for claude is
// "/found/claude" and for openai is none.
TEST(ProviderSettings, StoredValuesWinAndUnreadableOnesCountAsNotStored) {
  Fixture f;
  f.seal(kOllama, "stored-ollama");
  f.seal(kAzureBase, "https://example.azure.test");
  f.store(kOpenai, 5);
  f.store(kClaudeBin, "v1:not:a:payload");
  {
    // Another folder means another secret.key, so this payload is well formed and fails only at
    // authentication.
    ScratchDir other;  // sealed under another key
    f.store(9, encrypt_secret(other / "vorlik.db", "foreign").value());
  }
  apply_stored_provider_settings(*f.db, f.settings, f.defaults);
  const auto& s = f.settings.value;
  EXPECT_EQ(s.providers[ProviderKind::ollama].api_key, "stored-ollama");
  EXPECT_EQ(s.providers[ProviderKind::azure].base_url, "https://example.azure.test");
  EXPECT_EQ(s.providers[ProviderKind::openai].api_key, std::nullopt);
  EXPECT_EQ(s.providers[ProviderKind::azure].api_key, std::nullopt);
  EXPECT_EQ(s.providers[ProviderKind::claude].cli_path, "/found/claude");
  EXPECT_EQ(s.providers[ProviderKind::grok].api_key, std::nullopt);
  EXPECT_EQ(load_provider_setting(*f.db, f.db_path, kOllama), "stored-ollama");
  // One past the last setting.
  EXPECT_EQ(load_provider_setting(*f.db, f.db_path, 12), std::nullopt);
}

// ollama has a default to return to; openai has none, so its key ends up absent.
TEST(ProviderSettings, RemovedValueFallsBackToItsDefault) {
  Fixture f;
  effective_provider_value(f.settings.value, kOllama, "typed-in", f.defaults);
  EXPECT_EQ(f.settings.value.providers[ProviderKind::ollama].api_key, "typed-in");
  effective_provider_value(f.settings.value, kOllama, std::nullopt, f.defaults);
  EXPECT_EQ(f.settings.value.providers[ProviderKind::ollama].api_key, "env-ollama");
  effective_provider_value(f.settings.value, kOpenai, std::nullopt, f.defaults);
  EXPECT_EQ(f.settings.value.providers[ProviderKind::openai].api_key, std::nullopt);
}

TEST(ProviderSettings, PlaintextKeyNeverReachesTheDatabaseFiles) {
  Fixture f;
  const std::string key = "sk-very-secret-api-key-0123456789";
  f.seal(kOpenai, key);
  EXPECT_EQ(load_provider_setting(*f.db, f.db_path, kOpenai), key);
  // Walks the whole folder while the database is open, so files SQLite may keep beside the main
  // one are searched too.
  for (const auto& entry : fs::directory_iterator(f.db_path.parent_path())) {
    // Holds the sealing key rather than database content.
    if (entry.path().filename() == "secret.key") continue;
    EXPECT_EQ(db::testing::read_file(entry.path()).find(key), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace vorlik::services
