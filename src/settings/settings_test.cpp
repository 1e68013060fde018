/*
 * Checks how the effective settings are derived from environment variables, the home folder and a
 * login path. Each test puts its variables in place with a ScopedEnv, calls
 * settings_from_environment while that object is alive, and compares the resulting fields. A
 * scratch folder serves as HOME where paths must exist or be predictable. The broad run of cases
 * sits in one table whose rows pair variables with a check, and smaller tests cover the scan depth
 * and the copied provider defaults.
 */
#include "settings/settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::settings {
namespace {

using records::ProviderKind;

namespace fs = std::filesystem;
using vorlik::testing::ScopedEnv;
using vorlik::testing::ScratchDir;

// The CLI search also looks in these two folders, which a scratch HOME cannot hide. A program
// installed there would be found before the fallback, so the default-path checks are skipped on
// such a machine.
bool cli_installed_system_wide(const char* program) {
  return fs::exists(fs::path("/usr/local/bin") / program) ||
         fs::exists(fs::path("/opt/homebrew/bin") / program);
}

TEST(Settings, DefaultsWithNothingSet) {
  ScratchDir home;
  ScopedEnv env({{"HOME", home.path()}});
  const EffectiveSettings s = settings_from_environment("");
  const fs::path data = home / ".local/share/Vorlik";
  EXPECT_EQ(s.db_path, data / "vorlik.db");
  EXPECT_EQ(s.designs_dir, data / "designs");
  EXPECT_EQ(s.uploads_dir, data / "uploads");
  EXPECT_EQ(s.repo_roots, std::vector<fs::path>{home.path()});
  EXPECT_EQ(s.repo_scan_depth, 6u);
  EXPECT_EQ(s.codex_home, std::nullopt);
  EXPECT_EQ(s.providers[ProviderKind::claude].model, "claude-opus-4-8");
  EXPECT_EQ(s.providers[ProviderKind::codex].model, "gpt-5.6-sol");
  EXPECT_EQ(s.providers[ProviderKind::ollama].model, "qwen3.5:397b-cloud");
  EXPECT_EQ(s.providers[ProviderKind::openrouter].model, "qwen/qwen3-coder");
  EXPECT_EQ(s.providers[ProviderKind::huggingface].model, "Qwen/Qwen3-Coder-480B-A35B-Instruct");
  EXPECT_EQ(s.providers[ProviderKind::cerebras].model, "gpt-oss-120b");
  EXPECT_EQ(s.providers[ProviderKind::anthropic].model, "claude-opus-4-8");
  EXPECT_EQ(s.providers[ProviderKind::openai].model, "gpt-5.5");
  EXPECT_EQ(s.providers[ProviderKind::grok].model, "grok-4.5");
  EXPECT_EQ(s.providers[ProviderKind::azure].base_url, "");
  EXPECT_TRUE(s.providers[ProviderKind::chatgpt].base_url.ends_with("/backend-api/codex"));
  EXPECT_TRUE(s.providers[ProviderKind::openrouter].base_url.ends_with("/api/v1"));
  // A missing key must be an empty optional; one holding an empty string would count as present
  // and fail here.
  for (const auto& key :
       {s.providers[ProviderKind::ollama].api_key, s.providers[ProviderKind::openrouter].api_key,
        s.providers[ProviderKind::huggingface].api_key, s.providers[ProviderKind::cerebras].api_key,
        s.providers[ProviderKind::anthropic].api_key, s.providers[ProviderKind::openai].api_key,
        s.providers[ProviderKind::azure].api_key, s.providers[ProviderKind::grok].api_key,
        s.providers[ProviderKind::chatgpt].api_key})
    EXPECT_FALSE(key);
  if (!cli_installed_system_wide("claude")) {
    // Nothing exists at this path in the scratch home, so it is the fallback being returned rather
    // than a search hit.
    EXPECT_EQ(s.providers[ProviderKind::claude].cli_path, (home / ".local/bin/claude").string());
  }
  if (!cli_installed_system_wide("codex")) {
    EXPECT_EQ(s.providers[ProviderKind::codex].cli_path, "codex");
  }
}

TEST(Settings, EnvironmentCases) {
  ScratchDir home;
  fs::create_directories(home / "code");
  fs::create_directories(home / "bin/claude");  // existence is the only test
  const std::string h = home.path().string();
  struct Case {
    const char* what;
    std::map<std::string, std::string> vars;
    std::function<void(const EffectiveSettings&)> check;
  };
  // Rows leave HOME out, since the loop below adds it.
  const Case cases[] = {
      {"empty VORLIK_DB is unset",
       {{"VORLIK_DB", ""}},
       [&](auto& s) { EXPECT_EQ(s.db_path, home / ".local/share/Vorlik/vorlik.db"); }},
      {"VORLIK_DB places the managed folders beside it",
       {{"VORLIK_DB", "/data/x.db"}, {"XDG_DATA_HOME", "/elsewhere"}},
       [&](auto& s) {
         EXPECT_EQ(s.db_path, "/data/x.db");
         // The folders follow the database's parent, so /data/x.db gives /data/designs, and
         // XDG_DATA_HOME has no say once VORLIK_DB is set.
         EXPECT_EQ(s.designs_dir, "/data/designs");
         EXPECT_EQ(s.uploads_dir, "/data/uploads");
       }},
      {"a bare database name resolves the folders against the working folder",
       {{"VORLIK_DB", "vorlik.db"}, {"VORLIK_UPLOADS_DIR", "~/up"}},
       [&](auto& s) {
         // A bare name has an empty parent path, and joining that with designs leaves the relative
         // path designs.
         EXPECT_EQ(s.designs_dir, "designs");
         // The tilde stays literal here, unlike in VORLIK_REPO_ROOTS.
         EXPECT_EQ(s.uploads_dir, "~/up");
       }},
      {"XDG data home",
       {{"XDG_DATA_HOME", "/xdg"}},
       [&](auto& s) { EXPECT_EQ(s.db_path, "/xdg/Vorlik/vorlik.db"); }},
      {"roots: tilde, missing, empty pieces, both separators",
       {{"VORLIK_REPO_ROOTS", " ~/code , /missing/path ,, : \t"}},
       [&](auto& s) { EXPECT_EQ(s.repo_roots, std::vector<fs::path>{home / "code"}); }},
      {"roots: only missing paths fall back to home",
       {{"VORLIK_REPO_ROOTS", "/missing/path"}},
       [&](auto& s) { EXPECT_EQ(s.repo_roots, std::vector<fs::path>{home.path()}); }},
      {"roots: lone tildes twice",
       {{"VORLIK_REPO_ROOTS", "~,~//"}},
       [&](auto& s) {
         // Two pieces give two equal roots: duplicates are kept, and the slashes after the second
         // tilde are dropped.
         EXPECT_EQ(s.repo_roots, (std::vector<fs::path>{h, h}));
       }},
      {"roots: a tilde directly followed by a name",
       {{"VORLIK_REPO_ROOTS", "~code"}},
       [&](auto& s) { EXPECT_EQ(s.repo_roots, std::vector<fs::path>{home / "code"}); }},
      {"codex home falls back to CODEX_HOME",
       {{"VORLIK_CODEX_HOME", ""}, {"CODEX_HOME", "/x"}},
       [&](auto& s) { EXPECT_EQ(s.codex_home, "/x"); }},
      {"a missing VORLIK_CLAUDE_BIN does not win; a folder on the login PATH does",
       {{"VORLIK_CLAUDE_BIN", "/missing/claude"}},
       [&](auto& s) {
         // The variable's path does not exist, so the search goes on to the login path, which is
         // the bin folder made above.
         EXPECT_EQ(s.providers[ProviderKind::claude].cli_path, (home / "bin/claude").string());
       }},
      {"an existing VORLIK_CODEX_BIN wins",
       {{"VORLIK_CODEX_BIN", h}},
       [&](auto& s) { EXPECT_EQ(s.providers[ProviderKind::codex].cli_path, h); }},
      {"provider key variables and their fallbacks",
       {{"OLLAMA_API_KEY", "o-fallback"},
        {"VORLIK_HF_TOKEN", "hf-own"},
        {"HF_TOKEN", "hf-fallback"},
        {"VORLIK_CEREBRAS_API_KEY", ""},
        {"CEREBRAS_API_KEY", "c-fallback"}},
       [&](auto& s) {
         EXPECT_EQ(s.providers[ProviderKind::ollama].api_key, "o-fallback");
         // The VORLIK_ variable wins when both are set.
         EXPECT_EQ(s.providers[ProviderKind::huggingface].api_key, "hf-own");
         // An empty variable counts as unset, so it does not block the fallback.
         EXPECT_EQ(s.providers[ProviderKind::cerebras].api_key, "c-fallback");
         EXPECT_EQ(s.providers[ProviderKind::openrouter].api_key, std::nullopt);
       }},
      {"model variables; invalid UTF-8 counts as unset",
       {{"VORLIK_CLAUDE_MODEL", "\xff\xfe"}, {"VORLIK_CODEX_MODEL", "gpt-x"}},
       [&](auto& s) {
         EXPECT_EQ(s.providers[ProviderKind::claude].model, "claude-opus-4-8");
         EXPECT_EQ(s.providers[ProviderKind::codex].model, "gpt-x");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The table is const, so HOME goes into a copy; emplace would leave a HOME given by a row in
    // place.
    auto vars = c.vars;
    vars.emplace("HOME", h);
    // Declared inside the loop, so it is gone before the next row sets its own variables.
    ScopedEnv env(vars);
    c.check(settings_from_environment((home / "bin").string()));
  }
}

TEST(Settings, ScanDepthIsAPlainDecimalThatFitsIn32Bits) {
  // One leading plus sign is allowed, and 0 is a real depth; signs, spaces or letters beyond that
  // give the default 6. 4294967295 is the largest 32-bit value and is kept, while 4294967296 is
  // one more and gives 6, not a wrapped 0.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"+7", 7}, {"0", 0}, {"4294967295", 4294967295u}, {"-1", 6},  {"7x", 6},
      {"", 6},   {"+", 6}, {"4294967296", 6},           {"++7", 6}, {" 7", 6}};
  for (const auto& [text, depth] : cases) {
    ScopedEnv env({{"HOME", "/"}, {"VORLIK_REPO_SCAN_DEPTH", text}});
    EXPECT_EQ(settings_from_environment("").repo_scan_depth, depth) << text;
  }
}

TEST(Settings, ProviderDefaultsCopyTheFreshValues) {
  ScopedEnv env({{"HOME", "/"}, {"VORLIK_OPENROUTER_API_KEY", "or"}});
  const EffectiveSettings s = settings_from_environment("");
  const ProviderDefaultsState d = provider_defaults_from_settings(s);
  EXPECT_EQ(d.providers[ProviderKind::openrouter].api_key, "or");
  // Compared with s rather than a literal, because the path found depends on what is installed on
  // the machine.
  EXPECT_EQ(d.providers[ProviderKind::claude].cli_path, s.providers[ProviderKind::claude].cli_path);
  EXPECT_EQ(d.providers[ProviderKind::anthropic].base_url,
            s.providers[ProviderKind::anthropic].base_url);
  EXPECT_EQ(d.providers[ProviderKind::azure].base_url, "");
}

}  // namespace
}  // namespace vorlik::settings
