#include "agent/providers/models/provider_statuses.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "agent/providers/cli/cli_test_support.hpp"
#include "agent/providers/cli/codex_app_server.hpp"
#include "agent/providers/models/claude_model_probe.hpp"
#include "core/json_shape.hpp"
#include "support/loopback_http_server.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::agent {
namespace {

using records::ProviderKind;
using vorlik::testing::LoopbackHttpServer;
using vorlik::testing::ScratchDir;
using Ids = std::vector<std::string>;

// Fixed rather than taken from the machine, with the folders where the scripts' `sleep` is
// normally found.
const Environment kLoginEnv = {{"PATH", "/usr/bin:/bin"}};

// Settings with nothing configured and nothing found: every check falls back.
settings::EffectiveSettings bare_settings(const ScratchDir& dir) {
  // The Codex home lies in the scratch folder and is never created, so a real login on the machine
  // cannot make Codex look signed in.
  settings::EffectiveSettings settings;
  settings.codex_home = (dir / "codex-home").string();
  for (const auto& provider : records::kProviders) {
    auto& values = settings.providers[provider.kind];
    // These are the real default addresses, but with no key set no listing is requested from them.
    values.base_url = provider.default_base_url;
    values.model = provider.default_model;
    // Nothing creates "missing", so the existence test fails for each command-line program.
    if (!provider.cli.program.empty()) values.cli_path = (dir / "missing").string();
  }
  return settings;
}

std::string write_script(const ScratchDir& dir, const std::string& name, const std::string& body) {
  const auto path = dir / name;
  // The temporary stream closes at the end of this statement. It has to be closed before the
  // script is started, because Linux refuses to execute a file that is still open for writing.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

// A file that does not exist counts as 0 lines, so a script that never ran needs no special case.
int count_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

TEST(ProviderStatuses, ElevenEntriesInTheirOrderWithHintsWhenNothingIsSetUp) {
  ScratchDir dir;
  const auto statuses = collect_provider_statuses(bare_settings(dir), kLoginEnv);
  // The order is read from the JSON form, so the written provider names are tested along with it.
  const ordered_json written = to_json_value(statuses);
  std::vector<std::string> order;
  for (const auto& status : written) order.push_back(status["provider"]);
  EXPECT_EQ(order, (Ids{"claude", "codex", "chatgpt", "anthropic", "openai", "azure", "grok",
                        "ollama", "openrouter", "huggingface", "cerebras"}));
  // `ordered_json` keeps keys in the order they were written, so this pins both the names and the
  // order of the fields.
  std::vector<std::string> keys;
  for (const auto& [key, value] : written[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (Ids{"provider", "label", "available", "detail", "models", "fastModels",
                       "hiddenModels", "configHint"}));
  for (const auto& status : statuses) {
    SCOPED_TRACE(status.label);
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.config_hint, records::provider_descriptor(status.provider).setup_hint);
  }
  EXPECT_EQ(statuses[0].detail, "Claude Code CLI not found");
  // The configured default comes first and the built-ins follow; its second copy is gone.
  EXPECT_EQ(statuses[0].models, (Ids{"claude-opus-4-8", "claude-fable-5", "claude-sonnet-5",
                                     "claude-haiku-4-5-20251001"}));
  EXPECT_EQ(statuses[1].detail, "Codex CLI not found");
  // Codex reports its built-in fast models even when no program is found.
  EXPECT_EQ(statuses[1].fast_models, (Ids{"gpt-5.6-sol", "gpt-5.5"}));
  EXPECT_EQ(statuses[2].detail, "Not signed in");
  // Signed out, only the pinned model is offered; the longer built-in list needs a connection.
  EXPECT_EQ(statuses[2].models, (Ids{"gpt-5.6-sol"}));
  EXPECT_TRUE(statuses[2].fast_models.empty());
  EXPECT_EQ(statuses[5].detail, "No endpoint URL / API key configured");
  EXPECT_EQ(statuses[6].detail, "No API key configured");
  EXPECT_EQ(statuses[6].models, (Ids{"grok-4.3", "grok-4.5", "grok-build-0.1"}));
}

TEST(ProviderStatuses, ListedModelsJoinTheConfiguredOneAndFailuresFallBack) {
  ScratchDir dir;
  LoopbackHttpServer server;
  // Of these four ids only o3-mini and o1 reach the offered list; the audio and chatgpt ones are
  // expected to be left out.
  server.routes().Get("/openai/models", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":[{"id":"gpt-4o-audio-preview"},{"id":"o3-mini"},{"id":"o1"},
                     {"id":"chatgpt-4o-latest"}]})",
                    "application/json");
  });
  // The first page promises more and the second fails. The whole listing must then count as
  // failed, so claude-x from the first page may not show up below.
  server.routes().Get("/v1/models", [](const httplib::Request& req, httplib::Response& res) {
    if (req.has_param("after_id")) {
      res.status = 500;
      return;
    }
    res.set_content(R"({"data":[{"id":"claude-x"}],"has_more":true,"last_id":"claude-x"})",
                    "application/json");
  });
  server.start();
  auto settings = bare_settings(dir);
  settings.providers[ProviderKind::openai] = {
      .base_url = server.url("/openai"), .api_key = "sk", .model = "gpt-5.5"};
  settings.providers[ProviderKind::anthropic] = {
      .base_url = server.url(""), .api_key = "sk-ant", .model = "claude-zeta"};
  // `base_url` is left empty on purpose, to show that a key alone does not make Azure available.
  settings.providers[ProviderKind::azure] = {.api_key = "az", .model = "gpt-5.5"};

  const auto openai = api_provider_status(settings, ProviderKind::openai);
  EXPECT_TRUE(openai.available);
  EXPECT_EQ(openai.detail, "OpenAI API at " + server.url("/openai"));
  EXPECT_EQ(openai.models, (Ids{"gpt-5.5", "o1", "o3-mini"}));
  EXPECT_EQ(openai.config_hint, std::nullopt);

  const auto anthropic = api_provider_status(settings, ProviderKind::anthropic);
  // Built-in ids joined by the configured claude-zeta, in natural order.
  EXPECT_EQ(anthropic.models, (Ids{"claude-fable-5", "claude-haiku-4-5", "claude-opus-4-8",
                                   "claude-sonnet-5", "claude-zeta"}));
  // Comes from the built-in list, as the listing failed.
  EXPECT_EQ(anthropic.fast_models, (Ids{"claude-opus-4-8"}));

  const auto azure = api_provider_status(settings, ProviderKind::azure);
  EXPECT_FALSE(azure.available);  // a key without an endpoint
  EXPECT_EQ(azure.detail, "No endpoint URL / API key configured");
  // What remains of Azure's built-in ids and the configured gpt-5.5 once duplicates are dropped;
  // the number changes with the built-in list.
  EXPECT_EQ(azure.models.size(), 20u);
  EXPECT_EQ(server.requests().size(), 3u);  // one OpenAI listing, two Anthropic pages
}

TEST(ProviderStatuses, ASleepingClaudeCliGivesTheBuiltInsAndIsNotStartedAgainSoon) {
  ScratchDir dir;
  auto settings = bare_settings(dir);
  const auto started = dir / "started";
  // Each start appends one line to `started`, which makes starts countable. `exec` replaces the
  // shell with `sleep`, so ending the process leaves no sleeping child behind.
  settings.providers[ProviderKind::claude].cli_path =
      write_script(dir, "claude", "echo run >> '" + started.string() + "'\nexec sleep 30\n");
  settings.providers[ProviderKind::claude].model = "opus";
  const Ids builtins = {"claude-fable-5", "claude-opus-4-8", "claude-sonnet-5",
                        "claude-haiku-4-5-20251001"};
  // The second round must give the same answer without another start: a probe that got no list is
  // remembered as well.
  for (int round = 0; round < 2; ++round) {
    const auto claude = collect_provider_statuses(settings, kLoginEnv)[0];
    EXPECT_TRUE(claude.available);
    EXPECT_EQ(claude.detail, "Local CLI at " + settings.providers[ProviderKind::claude].cli_path +
                                 " (uses your Claude subscription login)");
    EXPECT_EQ(claude.models, builtins);  // the bare alias "opus" is covered by claude-opus-4-8
  }
  EXPECT_EQ(count_lines(started), 1);
  // With the cache cleared the next check has to start the program again, which brings the count
  // to 2.
  clear_cli_model_cache();
  (void)collect_provider_statuses(settings, kLoginEnv);
  EXPECT_EQ(count_lines(started), 2);
}

TEST(ProviderStatuses, TheClaudeCliListIsReadWhereverItNests) {
  ScratchDir dir;
  auto settings = bare_settings(dir);
  // The list sits two levels deep and mixes its forms: a plain string, then objects naming the
  // model under `id` or `model`. The empty name and the number 3 are skipped.
  settings.providers[ProviderKind::claude].cli_path = write_script(
      dir, "claude",
      R"(echo '{"data":{"models":["a",{"id":"b"},{"name":""},3,{"model":"claude-sonnet-9"}]}}')"
      "\n");
  settings.providers[ProviderKind::claude].model = "sonnet";
  // The CLI's ids come before the built-ins, unsorted. The configured "sonnet" is dropped because
  // full claude-sonnet ids are present.
  EXPECT_EQ(collect_provider_statuses(settings, kLoginEnv)[0].models,
            (Ids{"a", "b", "claude-sonnet-9", "claude-fable-5", "claude-opus-4-8",
                 "claude-sonnet-5", "claude-haiku-4-5-20251001"}));
  EXPECT_EQ(read_cli_model_list(json::array()), Ids{});
}

TEST(ProviderStatuses, CodexOffersItsOwnListingHiddenModelsLast) {
  testing::FakeCodex fake;
  fake.settings.providers[ProviderKind::codex].cli_path = VORLIK_FAKE_CLI;
  // The hidden gpt-x is answered first, so its last place in the result shows that hidden models
  // are moved behind the visible ones.
  fake.answer({{"model/list",
                {{{"reply",
                   {{"data",
                     {{{"id", "gpt-x"}, {"hidden", true}},
                      {{"id", "gpt-5.5"}, {"serviceTiers", {{{"id", "priority"}}}}},
                      {{"id", "gpt-y"}}}}}}}}}});
  const ProviderStatus status = provider_status(ProviderKind::codex, fake.settings, fake.login_env);
  // Stopped while `fake`, which set up its answers, is still alive.
  shutdown_app_server();
  EXPECT_TRUE(status.available);
  EXPECT_EQ(status.detail, "Codex app-server (uses your existing Codex/ChatGPT login)");
  EXPECT_EQ(status.config_hint, std::nullopt);
  EXPECT_EQ(status.models, (Ids{"gpt-5.5", "gpt-y", "gpt-x"}));
  // The tier here is called "priority", yet the model is reported as fast: having a tier is what
  // counts.
  EXPECT_EQ(status.fast_models, Ids{"gpt-5.5"});
  EXPECT_EQ(status.hidden_models, Ids{"gpt-x"});
}

TEST(ProviderStatuses, ASlowCodexListingGivesTheBuiltInsWithinItsBound) {
  testing::FakeCodex fake;
  // The answer is held back for 9 seconds, past the 6 the status check waits.
  fake.answer({{"model/list", {{{"sleep_ms", 9000}}, {{"reply", {{"data", json::array()}}}}}}});
  const ProviderStatus status = provider_status(ProviderKind::codex, fake.settings, fake.login_env);
  shutdown_app_server();
  // gpt-5.5 leads because it is the configured model; its later copy among the defaults is
  // dropped, and the rest keep the built-in order.
  EXPECT_EQ(status.models, (Ids{"gpt-5.5", "gpt-5.6-sol", "gpt-5.6-terra", "gpt-5.6-luna",
                                "gpt-5.4", "gpt-5.4-mini", "gpt-5.3-codex-spark"}));
  EXPECT_EQ(status.fast_models, (Ids{"gpt-5.6-sol", "gpt-5.5"}));
  EXPECT_EQ(status.hidden_models, Ids{});
}

}  // namespace
}  // namespace vorlik::agent
