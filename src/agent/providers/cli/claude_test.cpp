#include "agent/providers/cli/claude.hpp"

#include <gtest/gtest.h>

#include "agent/providers/cli/cli_test_support.hpp"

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
  settings::EffectiveSettings settings;

  ClaudeStep() {
    settings.providers[ProviderKind::claude] = {.cli_path = VORLIK_FAKE_CLI,
                                                .model = "claude-default"};
    request.repo_root = fake.repo;
    request.login_env = std::make_shared<Environment>(fake.login_env);
  }

  StepOutcome run() {
    request.cancel = cancel.get_token();
    request.settings = std::make_shared<const settings::EffectiveSettings>(settings);
    return run_claude_cli(request, sinks, timers);
  }
};

std::string failure(const StepOutcome& outcome) {
  const auto* failed = std::get_if<StepFailed>(&outcome);
  return failed ? failed->message : "(not failed)";
}

const std::string kSuccess =
    R"(out {"type":"result","subtype":"success","result":"done","usage":{"input_tokens":12,"output_tokens":3.5},"total_cost_usd":0.25})";

// Records as the real CLI prints them with --verbose and --include-partial-messages.
std::string out(const json& record) {
  return "out " + record.dump();
}

std::string assistant(const std::string& message_id, json block) {
  return out({{"type", "assistant"},
              {"message",
               {{"id", message_id},
                {"type", "message"},
                {"role", "assistant"},
                {"content", json::array({std::move(block)})}}},
              {"parent_tool_use_id", nullptr},
              {"session_id", "s1"}});
}

std::string stream_event(json event) {
  return out({{"type", "stream_event"},
              {"event", std::move(event)},
              {"parent_tool_use_id", nullptr},
              {"session_id", "s1"}});
}

std::string message_start(const std::string& message_id) {
  return stream_event(
      {{"type", "message_start"}, {"message", {{"id", message_id}, {"content", json::array()}}}});
}

std::string block_start(int index, json block) {
  return stream_event(
      {{"type", "content_block_start"}, {"index", index}, {"content_block", std::move(block)}});
}

std::string delta(int index, json delta) {
  return stream_event(
      {{"type", "content_block_delta"}, {"index", index}, {"delta", std::move(delta)}});
}

std::string text_delta(int index, const std::string& text) {
  return delta(index, {{"type", "text_delta"}, {"text", text}});
}

std::string tool_result(const std::string& id, bool is_error, const std::string& content) {
  const json block = {
      {"tool_use_id", id}, {"type", "tool_result"}, {"content", content}, {"is_error", is_error}};
  return out({{"type", "user"},
              {"message", {{"role", "user"}, {"content", json::array({block})}}},
              {"session_id", "s1"}});
}

// A failing CLI's last words: an error result, then exit 1.
std::string error_result(const std::string& text) {
  return out({{"type", "result"},
              {"subtype", "success"},
              {"is_error", true},
              {"result", text},
              {"total_cost_usd", 0},
              {"usage", {{"input_tokens", 0}, {"output_tokens", 0}}}});
}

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
                                           "--include-partial-messages",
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

TEST(ClaudeCli, OneMessagesBlocksAreGroupedAndItsDeltasStream) {
  ClaudeStep step;
  step.fake.write_script({
      R"(out {"type":"system","subtype":"init","session_id":"s1"})",
      message_start("msg_1"),
      block_start(0, {{"type", "thinking"}, {"thinking", ""}}),
      delta(0, {{"type", "thinking_delta"}, {"thinking", "hmm"}}),
      assistant("msg_1", {{"type", "thinking"}, {"thinking", "hmm"}, {"signature", "x"}}),
      block_start(1, {{"type", "text"}, {"text", ""}}),
      text_delta(1, "Let me "),
      text_delta(1, "look."),
      assistant("msg_1", {{"type", "text"}, {"text", "Let me look."}}),
      block_start(
          2, {{"type", "tool_use"}, {"id", "t1"}, {"name", "Read"}, {"input", json::object()}}),
      delta(2, {{"type", "input_json_delta"}, {"partial_json", R"({"file_path":"a.txt"})"}}),
      assistant("msg_1", {{"type", "tool_use"},
                          {"id", "t1"},
                          {"name", "Read"},
                          {"input", {{"file_path", "a.txt"}}}}),
      stream_event({{"type", "message_delta"}, {"delta", {{"stop_reason", "tool_use"}}}}),
      stream_event({{"type", "message_stop"}}),
      tool_result("t1", false, "hello"),
      message_start("msg_2"),
      block_start(0, {{"type", "text"}, {"text", ""}}),
      text_delta(0, "Done."),
      assistant("msg_2", {{"type", "text"}, {"text", "Done."}}),
      out({{"type", "result"},
           {"subtype", "success"},
           {"is_error", false},
           {"result", "Done."},
           {"total_cost_usd", 0.5},
           {"usage",
            {{"input_tokens", 10},
             {"cache_creation_input_tokens", 200},
             {"cache_read_input_tokens", 3000},
             {"output_tokens", 40}}}}),
  });
  const auto outcome = step.run();
  const auto& completed = std::get<StepCompleted>(outcome);
  EXPECT_EQ(completed.text, "Done.");
  EXPECT_EQ(completed.usage, (records::StepUsage{.input_tokens = 3210,
                                                 .cached_input_tokens = 3000,
                                                 .output_tokens = 40,
                                                 .cost_usd = 0.5}));
  EXPECT_EQ(step.record.snapshot(), (std::vector<std::string>{
                                        "thought reset",
                                        "thought hmm",
                                        "thought reset",
                                        "thought hmm",
                                        "output reset",
                                        "output Let me ",
                                        "output look.",
                                        // The text beside the tool call was a thought.
                                        "output reset",
                                        "thought reset",
                                        "thought Let me look.",
                                        "tool start t1 Read",
                                        "tool end t1 Read",
                                        "output reset",
                                        "output Done.",
                                    }));
  EXPECT_EQ(step.record.tool_events.at(0).input, json({{"file_path", "a.txt"}}));
  EXPECT_EQ(step.record.tool_events.at(1).result, "");
}

TEST(ClaudeCli, ATextWithoutDeltasIsShownWhenItsRecordArrives) {
  ClaudeStep step;
  step.fake.write_script({
      assistant("msg_1", {{"type", "text"}, {"text", "Reading."}}),
      assistant("msg_1", {{"type", "tool_use"}, {"id", "t1"}, {"name", "Bash"}}),
      tool_result("t1", true, "permission denied"),
      assistant("msg_2", {{"type", "text"}, {"text", "It failed."}}),
      kSuccess,
  });
  EXPECT_EQ(std::get<StepCompleted>(step.run()).text, "done");
  EXPECT_EQ(step.record.snapshot(), (std::vector<std::string>{
                                        "output reset",
                                        "output Reading.",
                                        "output reset",
                                        "thought reset",
                                        "thought Reading.",
                                        "tool start t1 Bash",
                                        "tool end t1 Bash",
                                        "output reset",
                                        "output It failed.",
                                    }));
  // A tool that reported an error finishes as a failure.
  EXPECT_EQ(step.record.tool_events.at(1).result, "Error: permission denied");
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
      {{error_result("Invalid API key · Please run /login"), "exit 1"},
       "claude failed: Invalid API key · Please run /login"},
      {{error_result("Not logged in · Please run /login"), "exit 1"},
       "claude failed: Not logged in · Please run /login"},
      {{"err --dangerously-skip-permissions cannot be used with root/sudo privileges for security "
        "reasons",
        "exit 1"},
       "claude: Claude Code refuses to skip its permission prompts when run as root, so it cannot "
       "run a step that may change files. Run Vorlik as a regular user, or give the step a "
       "read-only role."},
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
  step.settings.providers[ProviderKind::claude].cli_path =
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
  const StepOutcome outcome =
      testing::cancelled_while_streaming([&] { return step.run(); }, step.record, step.cancel);
  EXPECT_EQ(std::get<StepCancelled>(outcome).text, "partial");
  const pid_t group = step.fake.starts().at(0)["pid"].get<pid_t>();
  EXPECT_TRUE(testing::group_gone(group));
  const pid_t sleeper = std::stoi(testing::read_text(step.fake.record / "sleepers"));
  EXPECT_EQ(::getpgid(sleeper), -1);
  // Asked to end first, as the CLI then ends its own children.
  EXPECT_EQ(testing::read_text(step.fake.record / "signals"), "TERM\n");
}

TEST(ClaudeCli, AStopEndsWhatTheStepStartedInASessionOfItsOwn) {
  ClaudeStep step;
  step.timers.kill_grace = 300ms;
  step.fake.write_script({
      "session-child",
      assistant("msg_1", {{"type", "text"}, {"text", "running it"}}),
      "hang",
  });
  const StepOutcome outcome =
      testing::cancelled_while_streaming([&] { return step.run(); }, step.record, step.cancel);
  EXPECT_EQ(std::get<StepCancelled>(outcome).text, "running it");
  const auto children = testing::recorded_pids(step.fake.record / "session-children");
  ASSERT_EQ(children.size(), 1u);
  // It ignored SIGTERM and left the CLI's group; nothing of its session is left either.
  EXPECT_TRUE(testing::process_gone(children[0]));
  EXPECT_TRUE(testing::group_gone(children[0]));
}

TEST(ClaudeCli, TheCliExitingEndsTheStepThoughABackgroundChildHoldsItsOutput) {
  ClaudeStep step;
  step.timers.idle = 20s;
  step.fake.write_script({"sleeper", kSuccess});
  EXPECT_EQ(std::get<StepCompleted>(step.run()).text, "done");
  const pid_t sleeper = std::stoi(testing::read_text(step.fake.record / "sleepers"));
  EXPECT_TRUE(testing::process_gone(sleeper));
}

TEST(ClaudeCli, ARecordNestedTooDeepIsMalformedAndTheRunGoesOn) {
  ClaudeStep step;
  step.fake.write_script({
      R"(out {"type":"assistant","message":{"id":"m","content":)" + testing::deep_json(100'000) +
          "}}",
      kSuccess,
  });
  EXPECT_EQ(std::get<StepCompleted>(step.run()).text, "done");
  EXPECT_EQ(step.record.logs(),
            std::vector<std::string>{"claude emitted a malformed stream-json record"});
}

}  // namespace
}  // namespace vorlik::agent
