#include "agent/providers/cli/codex_home.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agent/providers/cli/cli_test_support.hpp"
#include "agent/providers/cli/codex_usage.hpp"
#include "support/scoped_env.hpp"

namespace vorlik::agent {
namespace {

using records::EffortLevel;
using Usage = records::StepUsage;

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void set_mtime(const std::filesystem::path& path, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct HomeFixture {
  testing::ScratchDir scratch;
  settings::EffectiveSettings settings;
  std::filesystem::path user_auth = scratch / "user-codex" / "auth.json";
  std::filesystem::path home = scratch / "data" / "codex-home";

  HomeFixture() {
    settings.db_path = scratch / "data" / "vorlik.db";
    settings.codex_home = (scratch / "user-codex").string();
    std::filesystem::create_directories(user_auth.parent_path());
  }
};

TEST(CodexHome, TheManagedHomeIsPrivateWithItsFixedConfigAndAPrivateCopyOfTheSignIn) {
  HomeFixture fixture;
  std::ofstream(fixture.user_auth) << R"({"tokens":"secret"})";
  ::chmod(fixture.user_auth.c_str(), 0644);
  EXPECT_EQ(prepare_codex_home(fixture.settings), fixture.home);
  EXPECT_EQ(testing::read_text(fixture.home / "config.toml"),
            "# Managed by vorlik. Do not edit — rewritten on every run.\n"
            "# Keeps Codex fresh: no user config, no skills, no AGENTS.md injection.\n"
            "project_doc_max_bytes = 0\n");
  EXPECT_EQ(testing::read_text(fixture.home / "auth.json"), R"({"tokens":"secret"})");
  EXPECT_EQ(mode_of(fixture.home), 0700u);
  EXPECT_EQ(mode_of(fixture.home / "auth.json"), 0600u);

  // A home left open by an older version is closed; an edited config is rewritten.
  ::chmod(fixture.home.c_str(), 0755);
  std::ofstream(fixture.home / "config.toml") << "model = \"mine\"\n";
  prepare_codex_home(fixture.settings);
  EXPECT_EQ(mode_of(fixture.home), 0700u);
  EXPECT_EQ(std::filesystem::file_size(fixture.home / "config.toml"), 159u);
}

TEST(CodexHome, TheSignInIsCopiedOnlyWhenTheUsersFileIsNewer) {
  HomeFixture fixture;
  std::ofstream(fixture.user_auth) << "first";
  prepare_codex_home(fixture.settings);
  const auto copy = fixture.home / "auth.json";

  std::ofstream(fixture.user_auth) << "second";
  set_mtime(fixture.user_auth, 1'700'000'000);
  set_mtime(copy, 1'700'000'000);
  prepare_codex_home(fixture.settings);
  EXPECT_EQ(testing::read_text(copy), "first");

  set_mtime(fixture.user_auth, 1'700'000'001);
  prepare_codex_home(fixture.settings);
  EXPECT_EQ(testing::read_text(copy), "second");
  EXPECT_EQ(mode_of(copy), 0600u);
}

TEST(CodexHome, TheSignInFileIsInTheCodexHomeOrInTheUsersDotCodex) {
  HomeFixture fixture;
  EXPECT_EQ(codex_auth_path(fixture.settings), fixture.user_auth);
  EXPECT_FALSE(codex_auth_present(fixture.settings));

  const testing::ScopedEnv env({{"HOME", fixture.scratch.path().string()}});
  fixture.settings.codex_home.reset();
  const auto in_home = fixture.scratch / ".codex" / "auth.json";
  EXPECT_EQ(codex_auth_path(fixture.settings), in_home);
  std::filesystem::create_directories(in_home);  // any entry counts, a folder too
  EXPECT_TRUE(codex_auth_present(fixture.settings));
}

TEST(CodexHome, EffortWords) {
  const std::vector<std::tuple<std::optional<EffortLevel>, std::string, std::optional<std::string>>>
      cases = {
          {std::nullopt, "gpt-5.5", std::nullopt},
          {EffortLevel::low, "gpt-5.5", "low"},
          {EffortLevel::medium, "gpt-5.5", "medium"},
          {EffortLevel::high, "gpt-5.5", "high"},
          {EffortLevel::xhigh, "gpt-5.5", "xhigh"},
          {EffortLevel::max, "gpt-5.5", "xhigh"},
          {EffortLevel::ultra, "GPT-5.6-SOL", "ultra"},
          {EffortLevel::ultra, "gpt-5.6-sol-mini", "xhigh"},
          {EffortLevel::ultra, "gpt-5.5", "xhigh"},
      };
  for (const auto& [effort, model, word] : cases) {
    EXPECT_EQ(codex_effort_name(effort, model), word) << model;
  }
}

TEST(CodexUsage, EitherShapeIsReadAndTheTotalFilledIn) {
  const std::vector<std::pair<json, std::optional<Usage>>> cases = {
      {json::parse(R"({"input_tokens":1200,"cached_input_tokens":1000,"output_tokens":80})"),
       Usage{.input_tokens = 1200,
             .cached_input_tokens = 1000,
             .output_tokens = 80,
             .total_tokens = 1280}},
      {json::parse(R"({"inputTokens":"12","input_tokens":12})"),
       Usage{.input_tokens = 12, .total_tokens = 12}},
      {json::parse(R"({"totalTokens":50,"reasoningOutputTokens":12.5})"),
       Usage{.reasoning_output_tokens = 12.5, .total_tokens = 50}},
      {json::object(), std::nullopt},
      {json::array(), std::nullopt},
  };
  for (const auto& [report, usage] : cases) {
    EXPECT_EQ(read_token_usage(&report), usage) << report.dump();
  }
  EXPECT_EQ(read_token_usage(nullptr), std::nullopt);
}

TEST(CodexUsage, TheCostFollowsTheServiceTier) {
  const Usage usage{.input_tokens = 1'000'000, .output_tokens = 1'000'000};
  const auto standard = usage_with_cost("gpt-5.5", usage, std::nullopt);
  const auto flex = usage_with_cost("gpt-5.5", usage, "flex");
  ASSERT_TRUE(standard && standard->cost_usd && flex && flex->cost_usd);
  EXPECT_LT(*flex->cost_usd, *standard->cost_usd);
  Usage priced = usage;
  priced.cost_usd = 1.5;
  EXPECT_EQ(usage_with_cost("gpt-5.5", priced, "flex")->cost_usd, 1.5);
  EXPECT_EQ(usage_with_cost("gpt-5.5", std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace vorlik::agent
