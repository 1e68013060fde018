/*
 * Checks which settings count as a configured provider, then sends whole steps through
 * `run_provider` and looks at what comes out the other end. The API steps run as Azure against a
 * fake chat server that plays back queued answers and records the requests; the Claude step points
 * at a program that does not exist. No test needs a real account or an installed CLI.
 */
#include "agent/providers/run_provider.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "db/open.hpp"
#include "fakes/fake_chat_provider.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::agent {
namespace {

using records::ProviderKind;

settings::EffectiveSettings empty_settings() {
  settings::EffectiveSettings settings;
  // Points at a folder that does not exist, so a Codex login on the machine running the tests
  // cannot turn a case true.
  settings.codex_home = "/nonexistent/codex-home";
  return settings;
}

TEST(ProviderIsConfigured, TestsPresenceOnly) {
  testing::ScratchDir dir;
  const auto folder = dir.path().string();
  struct Case {
    ProviderKind provider;
    std::function<void(settings::EffectiveSettings&)> set;
    bool configured;
  };
  // The cases worth noting are the edges: an empty OpenAI key counts as configured, an Azure URL
  // of blanks does not, and a plain folder passes as the Claude program because only existence is
  // tested. The Codex case with an existing home expects false, as that folder has no auth.json
  // yet.
  const std::vector<Case> cases = {
      {ProviderKind::openai, [](auto&) {}, false},
      {ProviderKind::openai, [](auto& s) { s.providers[ProviderKind::openai].api_key = ""; }, true},
      {ProviderKind::azure, [](auto& s) { s.providers[ProviderKind::azure].api_key = "k"; }, false},
      {ProviderKind::azure,
       [](auto& s) {
         s.providers[ProviderKind::azure].api_key = "k";
         s.providers[ProviderKind::azure].base_url = "   ";
       },
       false},
      {ProviderKind::azure,
       [](auto& s) {
         s.providers[ProviderKind::azure].api_key = "k";
         s.providers[ProviderKind::azure].base_url = "https://r.example";
       },
       true},
      {ProviderKind::claude, [&](auto& s) { s.providers[ProviderKind::claude].cli_path = folder; },
       true},
      {ProviderKind::claude,
       [](auto& s) { s.providers[ProviderKind::claude].cli_path = "/nonexistent/claude"; }, false},
      {ProviderKind::codex, [](auto&) {}, false},
      {ProviderKind::codex, [&](auto& s) { s.codex_home = folder; }, false},
      {ProviderKind::chatgpt, [](auto& s) { s.providers[ProviderKind::chatgpt].api_key = "t"; },
       true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Fresh settings for each case, so that nothing set by one carries over to the next.
    auto settings = empty_settings();
    cases[i].set(settings);
    EXPECT_EQ(provider_is_configured(settings, cases[i].provider), cases[i].configured)
        << "case " << i;
  }
  // Has to stay after the loop: the same folder serves as the Codex home in a case above that
  // expects no login.
  std::ofstream(dir.path() / "auth.json") << "{}";
  auto signed_in = empty_settings();
  signed_in.codex_home = folder;
  EXPECT_TRUE(provider_is_configured(signed_in, ProviderKind::codex));
}

StepSinks silent_sinks() {
  // The callbacks are given by position, so they must follow the order of the fields in
  // `StepSinks`.
  return {[](std::string_view) {}, [] {},           [](std::string_view) {}, [] {},
          [](std::string_view) {}, [](ToolEvent) {}};
}

TEST(RunProvider, ApiStepReachesTheChatLoopWithTheStepsTools) {
  testing::ScratchDir dir;
  testing::FakeChatProvider fake("/openai/v1");
  // One queued answer that ends with "stop" and calls no tool, so the loop finishes after a single
  // request.
  fake.push({.chunks = {testing::openai_stream({testing::text_delta("hi", "stop")})}});
  StepRequest request;
  request.prompt = "hello";
  request.repo_root = dir.path();
  request.read_only = true;
  auto settings = empty_settings();
  // This reference points into `settings`, which is moved away below; set everything through it
  // before that move.
  auto& azure = settings.providers[ProviderKind::azure];
  azure.api_key = "k";
  azure.base_url = fake.base_url();
  azure.model = "m";
  request.settings = std::make_shared<const settings::EffectiveSettings>(std::move(settings));
  // The database is what brings in the web tools and deep research expected at the end.
  request.db = db::open_memory_database().value();

  const StepOutcome outcome = run_provider(request, silent_sinks(), ProviderKind::azure);
  ASSERT_TRUE(std::holds_alternative<StepCompleted>(outcome));
  EXPECT_EQ(std::get<StepCompleted>(outcome).text, "hi");
  const auto bodies = fake.request_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  std::vector<std::string> names;
  for (const auto& tool : bodies[0]["tools"]) names.push_back(tool["function"]["name"]);
  // The exact order offered to the model. No tool that writes appears, because the step is
  // read-only; `spawn_agent` is absent because no spawn context was given, and no artifact tool
  // was asked for.
  EXPECT_EQ(names,
            (std::vector<std::string>{"read_file", "list_dir", "grep", "list_skills", "read_skill",
                                      "web_search", "web_fetch", "deep_research"}));
}

TEST(RunProvider, TheChildrenOfAReadOnlyStepAreReadOnly) {
  testing::ScratchDir dir;
  testing::FakeChatProvider fake("/openai/v1");
  // Each of the two runs uses up two answers: a call to `spawn_agent`, then the closing text once
  // the child's result is in. That makes four queued answers.
  for (int step = 0; step < 2; ++step) {
    fake.push({.chunks = {testing::openai_stream(
                   {testing::tool_call_delta(0, "c1", "spawn_agent",
                                             R"({"agents":[{"label":"Scout","task":"look"}]})"),
                    testing::finish_event("tool_calls")})}});
    fake.push({.chunks = {testing::openai_stream({testing::text_delta("ok", "stop")})}});
  }
  auto db = db::open_memory_database();
  ASSERT_TRUE(db);
  // Collects one value per child, in the order of the runs; the queued call names a single agent.
  std::vector<bool> children_read_only;
  auto spawn = std::make_shared<SpawnContext>();
  spawn->run_child = [&](const ChildRequest& child, const ChildRunSettings& shared) {
    children_read_only.push_back(shared.read_only);
    return ChildRunResult{.label = child.label, .status = "done", .output = "seen"};
  };
  // Says yes to any provider, so that readiness plays no part in the result.
  spawn->provider_ready = [](const auto&, auto) { return true; };
  StepRequest request;
  request.prompt = "look around";
  request.repo_root = dir.path();
  auto settings = empty_settings();
  settings.providers[ProviderKind::azure].api_key = "k";
  settings.providers[ProviderKind::azure].base_url = fake.base_url();
  request.settings = std::make_shared<const settings::EffectiveSettings>(std::move(settings));
  request.db = *db;
  request.spawn = spawn;
  // Both runs share the same spawn context, and the read-only one goes first. If restricting the
  // children changed that shared context instead of a copy, the second run would record true as
  // well.
  for (bool read_only : {true, false}) {
    request.read_only = read_only;
    const StepOutcome outcome = run_provider(request, silent_sinks(), ProviderKind::azure);
    EXPECT_TRUE(std::holds_alternative<StepCompleted>(outcome));
  }
  EXPECT_EQ(children_read_only, (std::vector<bool>{true, false}));
}

TEST(RunProvider, ClaudeStepsGoToTheUsersCli) {
  settings::EffectiveSettings settings;
  settings.providers[ProviderKind::claude].cli_path = "/nonexistent/claude";
  // Neither a database nor a prompt is set: the step is expected to fail when the program is
  // started.
  StepRequest request{.settings = std::make_shared<const settings::EffectiveSettings>(settings)};
  const StepOutcome outcome = run_provider(request, silent_sinks(), ProviderKind::claude);
  ASSERT_TRUE(std::holds_alternative<StepFailed>(outcome));
  // The prefix shows that the step reached the Claude runner. Only the start of the message is
  // compared, leaving the reason after it open.
  EXPECT_TRUE(std::get<StepFailed>(outcome).message.starts_with("claude: failed to spawn CLI: "))
      << std::get<StepFailed>(outcome).message;
}

}  // namespace
}  // namespace vorlik::agent
