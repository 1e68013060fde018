/*
 * Checks how the state is assembled when the database, the key file or the seeding is bad, and
 * which source wins for each setting. Each test works in a scratch folder and points HOME and
 * VORLIK_DB there, because assemble_app_state reads the process's environment. The login
 * environment is passed in directly, so no login shell runs. Standard error is captured around the
 * calls, since what is printed, and how often, is part of what is tested.
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "db/open.hpp"
#include "db/repos/agents.hpp"
#include "db/repos/flows.hpp"
#include "db/test_support.hpp"
#include "services/chatgpt_auth.hpp"
#include "services/secrets.hpp"
#include "settings/settings_store.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::app {
namespace {

using records::ProviderKind;

namespace fs = std::filesystem;
using db::testing::read_file;
using vorlik::testing::ScopedEnv;
using vorlik::testing::ScratchDir;

// A database that opens but fails SQLite's quick check: rows of its last page overwritten.
void write_corrupt_database(const fs::path& path) {
  {
    auto db = db::open_database(path).value();
    // 400 titles of 200 characters make 80,000 bytes, about twenty pages of 4096, so the size
    // check below holds. The checkpoint moves everything into the main file and DELETE mode leaves
    // no "-wal" file, which the test later expects to be absent.
    db::testing::execute(*db, R"(
INSERT INTO projects (id, name) VALUES ('proj_1', 'One');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)
INSERT INTO threads (id, project_id, title) SELECT 'thr_' || i, 'proj_1', printf('%.200c', 'x') FROM n;
PRAGMA wal_checkpoint(TRUNCATE);
PRAGMA journal_mode = DELETE;
)");
  }
  std::string bytes = read_file(path);
  const std::size_t page = 4096;
  ASSERT_GT(bytes.size(), 8 * page);
  // Overwrites bytes 8 to 63 of the last page. The first 8 bytes, the length of a leaf page's
  // header, stay as they are, and so do the file's length and its first page, so SQLite still
  // recognises the database.
  for (std::size_t i = bytes.size() - page + 8; i < bytes.size() - page + 64; ++i)
    bytes[i] = '\x7f';
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(Startup, UnsafeDatabaseIsLeftAloneAndTheAppRunsOnMemoryWithTheReasonKept) {
  struct Case {
    const char* name;
    // Prepares the folder and answers the database path.
    fs::path (*prepare)(const fs::path& dir);
    const char* cause_prefix;
  };
  const Case cases[] = {
      {"integrity check fails",
       [](const fs::path& dir) {
         write_corrupt_database(dir / "vorlik.db");
         return dir / "vorlik.db";
       },
       "The Vorlik database failed its integrity check: "},
      {"data folder blocked by a file",
       [](const fs::path& dir) {
         // A regular file named "data" stands where the database's parent folder would have to be,
         // so the folder cannot be created.
         std::ofstream(dir / "data") << "a file";
         return dir / "data" / "vorlik.db";
       },
       "Cannot create data dir: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path path = c.prepare(dir.path());
    // A missing file counts as empty text, here and in the comparison after the start, so both
    // cases can share one check.
    const std::string before = fs::exists(path) ? read_file(path) : "";
    // VORLIK_DB has to name the same path as the call below: the settings take their db_path from
    // the environment, not from the database that was opened.
    ScopedEnv env({{"HOME", dir.path().string()}, {"VORLIK_DB", path.string()}});

    ::testing::internal::CaptureStderr();
    // The capture covers both calls, so the exact comparison below also shows that assembling the
    // state on the memory database prints nothing more.
    auto chosen = open_database_or_memory(path);
    ASSERT_TRUE(chosen) << chosen.error().message;
    auto started = assemble_app_state(std::move(*chosen), {});
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started) << started.error().message;

    const std::string prefix =
        "Vorlik could not safely open its database at " + path.string() + ": " + c.cause_prefix;
    const settings::AppState& state = *started->state;
    ASSERT_TRUE(state.startup_error);
    EXPECT_TRUE(state.startup_error->starts_with(prefix)) << *state.startup_error;
    EXPECT_EQ(diagnostics, *state.startup_error + "\n");
    EXPECT_EQ(settings::settings_snapshot(state).db_path, path);
    EXPECT_EQ(fs::exists(path) ? read_file(path) : "", before);
    EXPECT_FALSE(fs::exists(path.string() + "-wal"));

    // The memory database has the whole schema and the built-ins, and takes new work.
    EXPECT_EQ(db::testing::integer(*state.db, "PRAGMA user_version"), 17);
    EXPECT_EQ(db::list_agent_rows(*state.db).value().size(), 29u);
    EXPECT_EQ(db::list_flow_rows(*state.db).value().size(), 9u);
    db::testing::execute(*state.db, "INSERT INTO projects (id, name) VALUES ('proj_m', 'Mem')");
    // Seeding adds no projects, so the row just inserted is the only one.
    EXPECT_EQ(db::testing::integer(*state.db, "SELECT count(*) FROM projects"), 1);
  }
}

TEST(Startup, AnUnusableKeyFileIsReportedOnceAndLeftAsItWas) {
  ScratchDir dir;
  const fs::path path = dir / "vorlik.db";
  const fs::path key_file = dir / "secret.key";
  // The key file is looked for beside the database, so this one is found through VORLIK_DB's
  // folder.
  std::ofstream(key_file) << "not a key";
  ScopedEnv env({{"HOME", dir.path().string()}, {"VORLIK_DB", path.string()}});

  ::testing::internal::CaptureStderr();
  auto started = assemble_app_state(open_database_or_memory(path).value(), {});
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(started) << started.error().message;

  const std::string problem = "Invalid secret key at " + key_file.string();
  EXPECT_EQ(started->state->secret_key_error, problem);
  // Comparing the whole output, not just a part of it, is what proves the single report.
  EXPECT_EQ(diagnostics,
            "[secrets] " + problem + "; stored keys cannot be opened until it is fixed\n");
  EXPECT_EQ(started->state->startup_error, std::nullopt);
  // The bad file must not be replaced by a fresh key, as values sealed under the old one could
  // then never be opened again.
  EXPECT_EQ(read_file(key_file), "not a key");
}

TEST(Startup, SettingsComeFromTheLoginPathTheEnvironmentAndWhatTheUserStored) {
  ScratchDir dir;
  const fs::path path = dir / "data" / "vorlik.db";
  fs::create_directories(dir / "login-bin");
  // Only the login PATH passed below names this folder, so finding the file there proves which
  // PATH the lookup used.
  std::ofstream(dir / "login-bin" / "claude") << "#!/bin/sh\n";
  {
    // The block drops this handle before the application opens the same file.
    auto db = db::open_database(path).value();
    // openrouter's key, 3rd of the provider keys; ollama's key sealed under another key file.
    ASSERT_TRUE(
        settings::upsert_setting(*db, records::kProviderSettings[3].key,
                                 services::encrypt_secret(path, "stored-openrouter").value()));
    ScratchDir other;
    ASSERT_TRUE(
        settings::upsert_setting(*db, records::kProviderSettings[2].key,
                                 services::encrypt_secret(other / "vorlik.db", "foreign").value()));
    const services::ChatgptTokens account{.access_token = "at", .account_id = "acct"};
    ASSERT_TRUE(settings::upsert_setting(
        *db, services::kChatgptTokensKey,
        services::encrypt_secret(path, services::chatgpt_tokens_json(account)).value()));
  }
  ScopedEnv env({{"HOME", dir.path().string()},
                 {"VORLIK_DB", path.string()},
                 {"VORLIK_OPENROUTER_API_KEY", "env-openrouter"},
                 {"OLLAMA_API_KEY", "env-ollama"}});

  ::testing::internal::CaptureStderr();
  auto chosen = open_database_or_memory(path);
  ASSERT_TRUE(chosen) << chosen.error().message;
  // FROM_LOGIN has no meaning to the settings; it shows that the captured environment is kept
  // whole in the state.
  auto started = assemble_app_state(
      std::move(*chosen), {{"PATH", (dir / "login-bin").string()}, {"FROM_LOGIN", "yes"}});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(started) << started.error().message;

  const settings::AppState& state = *started->state;
  const settings::EffectiveSettings settings = settings::settings_snapshot(state);
  EXPECT_EQ(state.startup_error, std::nullopt);
  EXPECT_TRUE(state.http_client.has_value());
  EXPECT_EQ(state.login_env->at("FROM_LOGIN"), "yes");
  EXPECT_EQ(settings.providers[ProviderKind::claude].cli_path,
            (dir / "login-bin" / "claude").string());
  // Set both in the environment and in the database: the stored value wins.
  EXPECT_EQ(settings.providers[ProviderKind::openrouter].api_key, "stored-openrouter");
  // The stored value was sealed under another folder's key and cannot be opened here, so the
  // environment's value stands. The empty standard error above shows that this passes without a
  // message.
  EXPECT_EQ(settings.providers[ProviderKind::ollama].api_key, "env-ollama");
  EXPECT_EQ(settings.providers[ProviderKind::chatgpt].api_key, "at");
  EXPECT_EQ(settings.chatgpt_account_id, "acct");
  // A stored value never becomes the default the user returns to.
  EXPECT_EQ(started->provider_defaults.providers[ProviderKind::openrouter].api_key,
            "env-openrouter");
  // Nothing is stored for this path, so the default and the current value are the same.
  EXPECT_EQ(started->provider_defaults.providers[ProviderKind::claude].cli_path,
            settings.providers[ProviderKind::claude].cli_path);
  EXPECT_EQ(db::list_agent_rows(*state.db).value().size(), 29u);
}

TEST(Startup, FailedSeedingOnlyWarns) {
  ScratchDir dir;
  ScopedEnv env({{"HOME", dir.path().string()}, {"VORLIK_DB", (dir / "vorlik.db").string()}});
  auto db = db::open_memory_database().value();
  // Without this table the agents cannot be seeded, while the connection itself keeps working.
  db::testing::execute(*db, "DROP TABLE agents");

  ::testing::internal::CaptureStderr();
  // Handing over the memory database with no reason attached keeps a database failure out of the
  // test, so the warning can come only from seeding.
  auto started = assemble_app_state({db, std::nullopt}, {});
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_TRUE(diagnostics.starts_with("Warning: seeding builtins failed: Database error: "))
      << diagnostics;
  // One line break means one warning, however many built-ins could not be written.
  EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1);
  EXPECT_EQ(started->state->startup_error, std::nullopt);
}

}  // namespace
}  // namespace vorlik::app
