/*
 * Drives whole Codex steps against a scripted fake CLI and checks three things: the outcome, what
 * reached the sinks, and what the fake recorded of its input, arguments and processes. Most tests
 * go through run_codex_step and the shared app-server; one lets that server die to reach the exec
 * fallback, and one calls run_codex_exec directly. Scripts map a request method to the actions the
 * fake plays in answer to it. As the app-server outlives a step, the fixture shuts it down around
 * each test, so that no server carries over with an earlier script.
 */
#include "agent/providers/cli/codex.hpp"

#include <gtest/gtest.h>

#include "agent/providers/cli/cli_test_support.hpp"
#include "agent/providers/cli/codex_models.hpp"

namespace vorlik::agent {
namespace {

using namespace std::chrono_literals;
using records::EffortLevel;
using testing::FakeCodex;
using testing::SinkRecord;

// One scripted action: the fake emits this notification.
json notify(std::string method, json params) {
  return {{"notify", std::move(method)}, {"params", std::move(params)}};
}

// The default ids are placeholders for the thread and turn being served; a test passes literal ids
// to speak for another turn.
json delta(std::string text, std::string thread = "$thread", std::string turn = "$turn") {
  return notify("item/agentMessage/delta",
                {{"threadId", thread}, {"turnId", turn}, {"delta", std::move(text)}});
}

json completed(std::string status = "completed", std::string thread = "$thread",
               std::string turn = "$turn") {
  return notify("turn/completed",
                {{"threadId", thread}, {"turn", {{"id", turn}, {"status", status}}}});
}

// Answers "turn/start" with the turn's id. From then on the turn counts as admitted, so a later
// failure ends the step instead of falling back to exec.
const json kAdmit = {{"reply", {{"turn", {{"id", "$turn"}}}}}};

// One step with its own sinks and cancel source. The record must be declared before the sinks,
// because their initialiser calls it.
struct CodexStep {
  SinkRecord record;
  StepSinks sinks = record.sinks();
  std::stop_source cancel;
  StepRequest request;

  explicit CodexStep(const FakeCodex& fake) {
    request.prompt = "fix it";
    request.settings = std::make_shared<const settings::EffectiveSettings>(fake.settings);
    request.login_env = std::make_shared<Environment>(fake.login_env);
    request.repo_root = fake.repo;
  }

  StepOutcome run() {
    // The token is taken here, so a test can request the stop through `cancel` at any time during
    // the run.
    request.cancel = cancel.get_token();
    return run_codex_step(request, sinks);
  }
};

// The app-server is shared by the whole process, so it is shut down on both sides of a test.
// TearDown runs before `fake` is destroyed, so the server is stopped while the fake still exists.
class CodexTurnTest : public ::testing::Test {
 protected:
  void SetUp() override { shutdown_app_server(); }
  void TearDown() override { shutdown_app_server(); }

  // The params of each recorded message with this method, in the order of the record. Replies have
  // no method and match nothing.
  std::vector<json> sent(std::string_view method) const {
    std::vector<json> found;
    for (const auto& line : fake.input())
      if (line.value("method", "") == method) found.push_back(line["params"]);
    return found;
  }

  FakeCodex fake;
};

// Plays one full turn with noise mixed in: the echoed user message and a delta of a foreign turn
// must leave no trace, and events without a turnId still count for the thread.
TEST_F(CodexTurnTest, TheTurnStreamsItsEventsToTheSinksAndEndsWithTheAnswerAndUsage) {
  fake.answer(
      {{"turn/start",
        {kAdmit,
         notify("item/started", {{"threadId", "$thread"},
                                 {"turnId", "$turn"},
                                 {"item",
                                  {{"type", "userMessage"},
                                   {"id", "u1"},
                                   {"content", {{{"type", "text"}, {"text", "fix it"}}}}}}}),
         notify("item/started", {{"threadId", "$thread"}, {"item", {{"type", "agentMessage"}}}}),
         delta("Hel"), delta("lo"), delta("ignored", "$thread", "turn-9"),
         notify("item/reasoning/summaryPartAdded", {{"threadId", "$thread"}}),
         notify("item/reasoning/summaryTextDelta", {{"threadId", "$thread"}, {"delta", "hmm"}}),
         notify("item/started",
                {{"threadId", "$thread"},
                 {"item", {{"type", "commandExecution"}, {"id", "c1"}, {"command", "ls"}}}}),
         notify("item/completed",
                {{"threadId", "$thread"}, {"item", {{"type", "commandExecution"}, {"id", 7}}}}),
         notify("thread/tokenUsage/updated",
                {{"threadId", "$thread"},
                 {"tokenUsage",
                  {{"last", nullptr}, {"total", {{"inputTokens", 4}, {"outputTokens", 1}}}}}}),
         // Two model calls: the step's usage is the thread's total, not the last call.
         notify("thread/tokenUsage/updated",
                {{"threadId", "$thread"},
                 {"tokenUsage",
                  {{"last", {{"inputTokens", 6}, {"outputTokens", 4}}},
                   {"total", {{"inputTokens", 10}, {"outputTokens", 5}}}}}}),
         notify("item/completed", {{"threadId", "$thread"},
                                   {"item", {{"type", "agentMessage"}, {"text", "Hello!"}}}}),
         completed()}}});
  CodexStep step(fake);
  // The blanks around the prompt are there to be trimmed: "thread/start" must carry "Be brief.".
  step.request.system_prompt = "  Be brief.\n";
  step.request.effort = EffortLevel::high;
  // Read-only leads to the "read-only" sandbox and also to the warning about the temporary folder,
  // the first line of the record.
  step.request.read_only = true;
  const auto outcome = step.run();
  ASSERT_TRUE(std::holds_alternative<StepCompleted>(outcome))
      << std::get<StepFailed>(outcome).message;
  const auto& done = std::get<StepCompleted>(outcome);
  // The deltas add up to "Hello"; the answer is the text of the completed message, which takes
  // precedence over the streamed pieces.
  EXPECT_EQ(done.text, "Hello!");
  ASSERT_TRUE(done.usage && done.usage->cost_usd);
  // Each usage update replaces the one before: the final total has 10 input and 5 output tokens,
  // which gives 15. Adding the updates up would give 14 and 20, and taking the last call 6 and 10.
  EXPECT_EQ(done.usage->input_tokens, 10);
  EXPECT_EQ(done.usage->total_tokens, 15);
  // The order matters as much as the lines: a new message or reasoning part resets its stream
  // before its first delta. The numeric item id 7 is reported as text.
  EXPECT_EQ(step.record.snapshot(), (std::vector<std::string>{
                                        "log ⚠ Codex cannot run commands in this read-only step: "
                                        "its home lies in the temporary folder /tmp, where Codex "
                                        "will not set up its sandbox. Keep Vorlik's database "
                                        "outside /tmp.",
                                        "output reset",
                                        "output Hel",
                                        "output lo",
                                        "thought reset",
                                        "thought hmm",
                                        "tool start c1 codex:commandExecution",
                                        "tool end 7 codex:commandExecution",
                                    }));
  EXPECT_EQ(sent("thread/start"), (std::vector<json>{json{{"approvalPolicy", "never"},
                                                          {"baseInstructions", "Be brief."},
                                                          {"cwd", fake.repo.string()},
                                                          {"effort", "high"},
                                                          {"model", "gpt-5.5"},
                                                          {"modelReasoningEffort", "high"},
                                                          {"sandbox", "read-only"}}}));
  // Effort appears under two keys in both requests, while the sandbox, folder and instructions are
  // set on the thread alone.
  const json turn_start = {
      {"effort", "high"},
      {"input", {{{"text", "fix it"}, {"text_elements", json::array()}, {"type", "text"}}}},
      {"model", "gpt-5.5"},
      {"modelReasoningEffort", "high"},
      {"threadId", "thread-1"}};
  EXPECT_EQ(sent("turn/start"), std::vector<json>{turn_start});
}

// Covers how a turn can end and whether the client must then stop it. "failed" and "interrupted"
// are ends the server has declared, so no interrupt follows; an invalid or unknown status, or a
// final error, leaves the turn possibly running and must send one.
TEST_F(CodexTurnTest, TurnEndsOtherThanCompletedHaveTheirTexts) {
  struct Case {
    std::vector<json> events;
    std::string failure;  // empty: completes
    bool interrupts = false;
  };
  // An error counts as retryable when willRetry is the boolean true; the string "yes" is not, so
  // that case fails with the default text.
  const std::vector<Case> cases = {
      {{notify(
           "turn/completed",
           {{"threadId", "$thread"},
            {"turn", {{"id", "$turn"}, {"status", "failed"}, {"error", {{"message", "quota"}}}}}})},
       "quota"},
      {{completed("failed")}, "codex turn failed"},
      {{completed("interrupted")}, "codex turn was interrupted"},
      {{completed("inProgress")},
       "codex emitted turn/completed with invalid status inProgress",
       true},
      {{notify("turn/completed", {{"threadId", "$thread"}, {"turnId", "$turn"}})},
       "codex emitted turn/completed with invalid status missing",
       true},
      {{completed("weird")}, "codex emitted unknown turn status weird", true},
      {{notify("error", {{"threadId", "$thread"}, {"error", {{"message", "rate limited"}}}})},
       "rate limited",
       true},
      {{notify("error", {{"threadId", "$thread"}, {"willRetry", "yes"}})},
       "codex turn error",
       true},
      {{notify("error",
               {{"threadId", "$thread"}, {"willRetry", true}, {"error", {{"message", "blip"}}}}),
        completed()},
       ""},
  };
  for (const auto& c : cases) {
    shutdown_app_server();
    // Clears the recorded input after the old server is down, so the interrupts counted below
    // belong to this case alone.
    std::filesystem::remove(fake.record / "input.jsonl");
    json actions = json::array({kAdmit});
    for (const auto& event : c.events) actions.push_back(event);
    // The script is replaced before the step runs, and the step starts a new server that plays it.
    fake.answer({{"turn/start", actions}});
    CodexStep step(fake);
    const auto outcome = step.run();
    if (c.failure.empty()) {
      EXPECT_TRUE(std::holds_alternative<StepCompleted>(outcome));
      // A retryable error leaves just a log line, and the turn goes on to complete.
      EXPECT_EQ(step.record.logs(), std::vector<std::string>{"codex retrying after error: blip"});
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<StepFailed>(outcome)) << c.failure;
    EXPECT_EQ(std::get<StepFailed>(outcome).message, "codex app-server turn failed: " + c.failure);
    EXPECT_EQ(sent("turn/interrupt").size(), c.interrupts ? 1u : 0u) << c.failure;
  }
}

// Two steps run at once on one server. The reply to the first one's interrupt also carries the
// rest of the second turn, so the second can finish only if the cancel left its route and the
// server alone.
TEST_F(CodexTurnTest, CancelInterruptsOnlyItsOwnTurnOnTheSharedServer) {
  fake.answer({{"turn/start#1", {kAdmit, delta("one")}},
               {"turn/start#2", {kAdmit, delta("two")}},
               {"turn/interrupt",
                {{{"reply", json::object()}},
                 completed("interrupted"),
                 delta(" survived", "thread-2", "turn-2"),
                 completed("completed", "thread-2", "turn-2")}}});
  CodexStep first(fake), second(fake);
  std::optional<StepOutcome> first_outcome, second_outcome;
  std::jthread a([&] { first_outcome = first.run(); });
  // Waiting for the first output fixes the order: the first step is sure to hold thread-1 and the
  // first script before the second one starts.
  ASSERT_TRUE(first.record.first_output.wait_for(10s));
  std::jthread b([&] { second_outcome = second.run(); });
  ASSERT_TRUE(second.record.first_output.wait_for(10s));
  first.cancel.request_stop();
  a.join();
  b.join();
  // A cancelled step still returns the text streamed so far.
  EXPECT_EQ(std::get<StepCancelled>(*first_outcome).text, "one");
  EXPECT_EQ(std::get<StepCompleted>(*second_outcome).text, "two survived");
  EXPECT_EQ(sent("turn/interrupt"),
            (std::vector<json>{json{{"threadId", "thread-1"}, {"turnId", "turn-1"}}}));
  EXPECT_EQ(fake.starts().size(), 1u);
  // Listing the models needs a server too; the count of starts stays at one, which shows that the
  // same process is still in use.
  EXPECT_TRUE(list_codex_models(fake.settings, fake.login_env));
  EXPECT_EQ(fake.starts().size(), 1u);
}

// The turn starts a command and is then cancelled mid-stream. Interrupting alone is not what is
// checked: the thread must be archived once and the command's process must be gone when the step
// returns.
TEST_F(CodexTurnTest, AStoppedTurnsThreadIsArchivedSoItsCommandsEnd) {
  fake.answer({{"turn/start", {kAdmit, {{"command", true}}, delta("running")}}});
  CodexStep step(fake);
  const StepOutcome outcome =
      testing::cancelled_while_streaming([&] { return step.run(); }, step.record, step.cancel);
  EXPECT_EQ(std::get<StepCancelled>(outcome).text, "running");
  EXPECT_EQ(sent("thread/archive"), (std::vector<json>{json{{"threadId", "thread-1"}}}));
  const auto commands = testing::recorded_pids(fake.record / "commands");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_TRUE(testing::process_gone(commands[0]));
  // The server serves on.
  EXPECT_TRUE(list_codex_models(fake.settings, fake.login_env));
  EXPECT_EQ(fake.starts().size(), 1u);
}

// The limit is 8 × 1,048,576 = 8,388,608 bytes. Two halves of 4,000,000 and 388,608 more reach it
// exactly and are still passed on; the single "c" goes one byte over and fails the turn. Hence
// three output records and not four.
TEST_F(CodexTurnTest, OutputBeyondEightMebibytesInterruptsTheTurn) {
  const std::string half(4'000'000, 'a');
  fake.answer({{"turn/start",
                {kAdmit, delta(half), delta(half), delta(std::string(388'608, 'b')), delta("c")}}});
  CodexStep step(fake);
  EXPECT_EQ(std::get<StepFailed>(step.run()).message,
            "codex app-server turn failed: codex output exceeded the 8 MiB safety limit");
  EXPECT_EQ(step.record.snapshot().size(), 3u);
  EXPECT_EQ(sent("turn/interrupt").size(), 1u);
}

// The server exits on "thread/start", before any turn is admitted, so running the prompt again
// through exec cannot repeat work. The reason in the log joins the exit text with the trimmed
// stderr tail.
TEST_F(CodexTurnTest, AServerThatDiesBeforeAdmissionFallsBackToExec) {
  fake.answer({{"thread/start", {{{"stderr", "boom\n"}}, {{"exit", 1}}}}});
  fake.write_script({
      "record-mode",
      R"(out {"type":"item.started","item":{"type":"command_execution","id":"e1"}})",
      R"(out {"type":"item.completed","item":{"type":"reasoning","text":"plan"}})",
      R"(out {"type":"item.completed","item":{"type":"agent_message","text":"draft"}})",
      R"(out {"type":"turn.completed","usage":{"input_tokens":7,"output_tokens":3}})",
      "last   final answer \t",
  });
  CodexStep step(fake);
  step.request.system_prompt = "Rules.";
  // Exec gets "xhigh" for this level, as the argument list below shows.
  step.request.effort = EffortLevel::max;
  const auto outcome = step.run();
  const auto& done = std::get<StepCompleted>(outcome);
  // The answer file wins over the streamed "draft", and its surrounding blanks are trimmed.
  EXPECT_EQ(done.text, "final answer");
  ASSERT_TRUE(done.usage);
  EXPECT_EQ(done.usage->total_tokens, 10);
  EXPECT_EQ(step.record.snapshot(),
            (std::vector<std::string>{
                "log app-server failed before turn admission (codex app-server exited: boom); "
                "falling back to codex exec",
                "tool start e1 codex:command_execution",
                "thought reset",
                "thought plan",
                "output reset",
                "output draft",
            }));

  const auto starts = fake.starts();
  // The first start is the app-server that died, the second the exec run.
  ASSERT_EQ(starts.size(), 2u);
  const auto argv = starts[1]["argv"].get<std::vector<std::string>>();
  ASSERT_EQ(argv.size(), 16u);
  // The scratch folder's name differs from run to run, so it is taken from the path after -o and
  // used to build the expected arguments.
  const std::filesystem::path scratch = std::filesystem::path(argv[3]).parent_path();
  EXPECT_TRUE(scratch.filename().string().starts_with("vorlik-codex-"));
  // The instructions path is passed as a quoted JSON string inside the config override. The
  // closing "-" makes the CLI read the prompt from standard input, which is checked below.
  EXPECT_EQ(argv,
            (std::vector<std::string>{
                "exec", "--json", "-o", (scratch / "last.txt").string(), "-m", "gpt-5.5", "-s",
                "danger-full-access", "-C", fake.repo.string(), "--skip-git-repo-check", "-c",
                "model_instructions_file=" + json((scratch / "instructions.md").string()).dump(),
                "-c", "model_reasoning_effort=xhigh", "-"}));
  EXPECT_EQ(starts[1]["env"]["CODEX_HOME"], fake.managed_home.string());
  EXPECT_EQ(fake.stdin_text(), "fix it");
  // The folder holding the instructions and the answer is open to its owner alone while the CLI
  // runs, and is removed before the step returns.
  EXPECT_EQ(testing::read_text(fake.record / "mode.txt"), "700\n");
  EXPECT_FALSE(std::filesystem::exists(scratch));
}

// Calls the exec path directly, without an app-server, so the messages appear without the turn
// prefix.
TEST_F(CodexTurnTest, ExecFailuresHaveTheirTexts) {
  struct Case {
    std::vector<std::string> script;
    std::string message;
  };
  // The numbers sit at the limits: 600 bytes of stderr are cut to 500 in the message, and a line
  // of 4,194,305 bytes is one over the record limit. Without any stderr or reported error the text
  // after the exit code stays empty.
  const std::vector<Case> cases = {
      {{"exit 2"}, "codex exec exited 2: "},
      {{"err " + std::string(600, 'e'), "exit 1"}, "codex exec exited 1: " + std::string(500, 'e')},
      {{"bigline 4194305"}, "codex exec stdout failed: JSONL record exceeded 4194304 bytes"},
      // What the real CLI prints when the model call fails: the cause on standard output, a
      // warning on standard error.
      {{R"(out {"type":"thread.started","thread_id":"t1"})", R"(out {"type":"turn.started"})",
        R"(out {"type":"error","message":"unexpected status 401 Unauthorized"})",
        R"(out {"type":"turn.failed","error":{"message":"unexpected status 401 Unauthorized"}})",
        "err WARNING: approval policy is never; commands cannot ask for approval", "exit 1"},
       "codex exec exited 1: unexpected status 401 Unauthorized"},
      // A record nested too deep is skipped as malformed.
      {{R"(out {"type":"item.started","item":{"type":"command_execution","id":"c","output":)" +
            testing::deep_json(100'000) + "}}",
        "exit 4"},
       "codex exec exited 4: "},
  };
  // A new step for each case keeps the sinks and the cancel source of one run out of the next.
  for (const auto& c : cases) {
    fake.write_script(c.script);
    CodexStep step(fake);
    EXPECT_EQ(
        std::get<StepFailed>(run_codex_exec(step.request, step.sinks, "gpt-5.5", std::nullopt))
            .message,
        c.message);
  }
  // Without an answer file the last agent message is the answer.
  fake.write_script(
      {R"(out {"type":"item.completed","item":{"type":"agent_message","text":"kept"}})"});
  CodexStep step(fake);
  // An empty model is still passed on as an argument, and the tier becomes a config override.
  EXPECT_EQ(std::get<StepCompleted>(run_codex_exec(step.request, step.sinks, "", "flex")).text,
            "kept");
  const auto argv = fake.starts().back()["argv"].get<std::vector<std::string>>();
  // Skips "exec", "--json", "-o" and the varying path. With neither a system prompt nor an effort
  // set, their two overrides are absent, so the tier is the only "-c".
  EXPECT_EQ(
      std::vector<std::string>(argv.begin() + 4, argv.end()),
      (std::vector<std::string>{"-m", "", "-s", "danger-full-access", "-C", fake.repo.string(),
                                "--skip-git-repo-check", "-c", "service_tier=flex", "-"}));
}

}  // namespace
}  // namespace vorlik::agent
