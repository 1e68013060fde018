#include "agent/providers/claude.hpp"

#include <gtest/gtest.h>

#include "agent/providers/cli_test_support.hpp"

namespace vorlik::agent {
namespace {

using namespace std::chrono_literals;
using records::EffortLevel;
using records::ProviderKind;
using testing::FakeCli;
using testing::SinkRecord;

struct ClaudeStep {
  FakeCli fake;
  SinkRecord record;
  StepSinks sinks = record.sinks();
  std::stop_source cancel;
  CliTimers timers;
  StepRequest request{.prompt = "fix the bug"};

  ClaudeStep() {
    request.settings.providers[ProviderKind::claude] = {.cli_path = VORLIK_FAKE_CLI,
                                                        .model = "claude-default"};
    request.repo_root = fake.repo;
    request.login_env = std::make_shared<Environment>(fake.login_env);
  }

  StepOutcome run() {
    request.cancel = cancel.get_token();
    return run_claude_cli(request, sinks, timers);
  }
};

std::string failure(const StepOutcome& outcome) {
  const auto* failed = std::get_if<StepFailed>(&outcome);
  return failed ? failed->message : "(not failed)";
}

const std::string kSuccess =
    R"(out {"type":"result","subtype":"success","result":"done","usage":{"input_tokens":12,"output_tokens":3.5},"total_cost_usd":0.25})";

TEST(ClaudeCli, ReadOnlyAndWritingStepsRunTheExactCommandInTheRepository) {
  struct Case {
    bool read_only;
    std::string model;
    std::optional<EffortLevel> effort;
    std::string system_prompt;
    std::vector<std::string> argv;
  };
  const std::vector<std::string> common = {"--print",
                                           "--output-format",
                                           "stream-json",
                                           "--verbose",
                                           "--setting-sources",
                                           "",
                                           "--disable-slash-commands",
                                           "--no-session-persistence",
                                           "--model"};
  auto with = [&common](std::vector<std::string> tail) {
    std::vector<std::string> argv = common;
    argv.insert(argv.end(), tail.begin(), tail.end());
    return argv;
  };
  const std::vector<Case> cases = {
      {true, "", EffortLevel::ultra, "Be brief.",
       with({"claude-default", "--permission-mode", "dontAsk", "--tools",
             "Read,Glob,Grep,WebSearch,WebFetch", "--effort", "ultra", "--system-prompt",
             "Be brief."})},
      {false, "opus", std::nullopt, "", with({"opus", "--dangerously-skip-permissions"})},
  };
  for (const auto& c : cases) {
    ClaudeStep step;
    step.fake.login_env["ANTHROPIC_API_KEY"] = "sk-ant-secret";
    step.request.login_env = std::make_shared<Environment>(step.fake.login_env);
    step.request.read_only = c.read_only;
    step.request.model = c.model;
    step.request.effort = c.effort;
    step.request.system_prompt = c.system_prompt;
    step.fake.write_script({kSuccess});
    EXPECT_EQ(std::get<StepCompleted>(step.run()).text, "done");
    const json start = step.fake.starts().at(0);
    EXPECT_EQ(start["argv"].get<std::vector<std::string>>(), c.argv);
    Environment expected_env = step.fake.login_env;
    expected_env.erase("ANTHROPIC_API_KEY");
    EXPECT_EQ(start["env"].get<Environment>(), expected_env);
    EXPECT_EQ(std::filesystem::path(start["cwd"].get<std::string>()),
              std::filesystem::canonical(step.fake.repo));
    EXPECT_EQ(step.fake.stdin_text(), "fix the bug");
  }
}

TEST(ClaudeCli, StreamJsonRecordsReachTheSinksInOrderAndTheResultCarriesUsage) {
  ClaudeStep step;
  step.fake.write_script({
      R"(out {"type":"system","subtype":"init"})",
      "out ",
      "out    \t",
      R"(out {"type":"assistant","message":{"content":[{"type":"thinking","thinking":"hmm"},{"type":"text","text":"Looking."}]}})",
      R"(out {"type":"assistant","message":{"content":[{"type":"text","text":"Reading it."},{"type":"tool_use","id":"t1","name":"Read","input":{"file_path":"a.txt"}}]}})",
      "out not json",
      R"(out {"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1"},{"type":"tool_result","tool_use_id":"t9"}]}})",
      R"(out {"type":"result","subtype":"success","result":"first"})",
      kSuccess,
  });
  const auto outcome = step.run();
  const auto& completed = std::get<StepCompleted>(outcome);
  EXPECT_EQ(completed.text, "done");
  EXPECT_EQ(completed.usage,
            (records::StepUsage{.input_tokens = 12, .output_tokens = 3.5, .cost_usd = 0.25}));
  EXPECT_EQ(step.record.snapshot(), (std::vector<std::string>{
                                        "output reset",
                                        "thought reset",
                                        "thought hmm",
                                        "output Looking.",
                                        "thought reset",
                                        "thought Reading it.",
                                        "tool start t1 Read",
                                        "log claude emitted a malformed stream-json record",
                                        "tool end t1 Read",
                                        "tool end t9 tool",
                                    }));
  EXPECT_EQ(step.record.tool_events.at(0).input, json({{"file_path", "a.txt"}}));
}

TEST(ClaudeCli, AnEmptyResultFallsBackToTheTextSeen) {
  ClaudeStep step;
  step.fake.write_script({
      R"(out {"type":"assistant","message":{"content":[{"type":"text","text":"A"}]}})",
      R"(out {"type":"assistant","message":{"content":[{"type":"text","text":"B"},{"type":"tool_use","id":"x"}]}})",
      R"(out {"type":"result","subtype":"success","result":""})",
  });
  const auto completed = std::get<StepCompleted>(step.run());
  EXPECT_EQ(completed.text, "AB");
  EXPECT_EQ(completed.usage, records::StepUsage{});
}

TEST(ClaudeCli, FailuresOfTheChildAndItsStreamsHaveTheirTexts) {
  struct Case {
    std::vector<std::string> script;
    std::string message;
    CliTimers timers = {};
  };
  const std::vector<Case> cases = {
      {{"err   boom\n", kSuccess, "exit 1"}, "claude: CLI exited 1: boom"},
      {{"exit 3"}, "claude: CLI exited 3"},
      {{"bigline 4194305"}, "claude: stdout failed: JSONL record exceeded 4194304 bytes"},
      {{}, "claude: stream ended without a result message (exit 0)"},
      {{R"(out {"type":"result","subtype":"error_max_turns"})"}, "claude failed: error_max_turns"},
      {{R"(out {"type":"result","subtype":"success","is_error":true})"}, "claude failed: success"},
      {{R"(out {"type":"result"})"}, "claude failed: missing result subtype"},
      {{"close-stdout", "hang"}, "claude: CLI exited -1", {.exit_grace = 300ms}},
      {{"hang"}, "claude: no output for 15 minutes — killed the hung CLI process", {.idle = 300ms}},
  };
  for (const auto& c : cases) {
    ClaudeStep step;
    step.timers = c.timers;
    step.fake.write_script(c.script);
    EXPECT_EQ(failure(step.run()), c.message) << c.script.at(0);
  }
}

TEST(ClaudeCli, ABigLineWithinTheLimitIsARecord) {
  ClaudeStep step;
  step.fake.write_script({"bigline 4194304", kSuccess});
  EXPECT_EQ(std::get<StepCompleted>(step.run()).text, "done");
  EXPECT_EQ(step.record.snapshot(),
            std::vector<std::string>{"log claude emitted a malformed stream-json record"});
}

TEST(ClaudeCli, AProgramThatCannotStartIsReported) {
  ClaudeStep step;
  step.request.settings.providers[ProviderKind::claude].cli_path =
      (step.fake.scratch / "no-such-claude").string();
  EXPECT_EQ(failure(step.run()), "claude: failed to spawn CLI: No such file or directory");
}

TEST(ClaudeCli, CancelReturnsTheTextSoFarAndLeavesNoProcessOfTheGroup) {
  ClaudeStep step;
  step.fake.write_script({
      "sleeper",
      R"(out {"type":"assistant","message":{"content":[{"type":"text","text":"partial"}]}})",
      "hang",
  });
  std::optional<StepOutcome> outcome;
  std::jthread run([&] { outcome = step.run(); });
  ASSERT_TRUE(step.record.first_output.wait_for(10s));
  step.cancel.request_stop();
  run.join();
  EXPECT_EQ(std::get<StepCancelled>(*outcome).text, "partial");
  const pid_t group = step.fake.starts().at(0)["pid"].get<pid_t>();
  EXPECT_TRUE(testing::group_gone(group));
  const pid_t sleeper = std::stoi(testing::read_text(step.fake.record / "sleepers"));
  EXPECT_EQ(::getpgid(sleeper), -1);
}

}  // namespace
}  // namespace vorlik::agent
