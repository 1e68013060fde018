/*
 * Runs whole flows through run_flow against a harness whose `answer` function plays the model.
 * Each scripted answer picks its reply by call key, so the recorded keys show which plan steps,
 * checks and repairs ran and in what order. Further expectations compare prompts, the final report
 * and the drained run updates. Most flows are a planner "plan" followed by the executor "p"; one
 * starts with the executor itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/orchestrator/flow_engine.hpp"
#include "agent/orchestrator/orchestrator_test_support.hpp"

namespace vorlik::agent::orchestrator {
namespace {

using testing::FlowHarness;
using testing::ScriptedCall;

// The ids 1 and 7 differ from the positions 1 and 2, so an expectation can tell which of them a
// prompt uses. Only the first step has a `verify` text, which covers prompts with and without that
// line.
constexpr std::string_view kTwoStepPlan =
    "Plan follows.\n```plan-json\n{\"summary\":\"Add a parser\",\"steps\":["
    "{\"id\":1,\"title\":\"Lexer\",\"prompt\":\"Write the lexer\",\"verify\":\"run tests\"},"
    "{\"id\":7,\"title\":\"Parser\",\"prompt\":\"Write the parser\"}]}\n```";

// The id decides the display name: "p" becomes "Build", the name seen in sub-step titles and in
// the failure message.
FlowStep flow_step(std::string id, std::string mode) {
  FlowStep out;
  out.id = id;
  out.name = id == "p" ? "Build" : "Plan";
  out.mode = std::move(mode);
  out.provider = records::ProviderKind::openai;
  out.model = "m";
  out.role = "coder";
  return out;
}

StepOutcome reply(std::string text) {
  return StepCompleted{.text = std::move(text)};
}

// A planner, then the executor; checks always find one more thing missing.
StepOutcome scripted_reply(const ScriptedCall& call) {
  if (call.key == "plan") return reply(std::string(kTwoStepPlan));
  // Every check returns a one-step plan, so only the pass limit can end the run.
  if (call.key.starts_with("p#check."))
    return reply(
        "Missing: docs " + call.key +
        "\n```plan-json\n{\"steps\":[{\"title\":\"Docs\",\"prompt\":\"Write docs\"}]}\n```");
  // The DONE line repeats the call key, which makes each completion entry traceable to the call
  // that produced it.
  return reply("Worked on it.\nDONE: finished " + call.key);
}

TEST(PlanExecutor, RunsThePlanThenChecksAndRepairsUntilThePassLimit) {
  FlowHarness harness;
  harness.answer = scripted_reply;
  FlowStep executor = flow_step("p", "plan-executor");
  executor.max_completion_passes = 2;

  const auto result =
      run_flow({flow_step("plan", "single"), executor}, "Build it", "", harness.context());

  ASSERT_TRUE(result) << result.error();
  // After the planner come two plan steps, then check 1 with repair plan 2, then check 2 with
  // repair plan 3. No third check follows, as the limit is 2.
  EXPECT_EQ(harness.call_keys(), (std::vector<std::string>{"plan", "p#1.1", "p#1.2", "p#check.1",
                                                           "p#2.1", "p#check.2", "p#3.1"}));
  // The report quotes the last check's reply with its fence intact, adds the ceiling note, and
  // numbers the entries straight through all three plans.
  EXPECT_EQ(*result,
            "# Completion check\nMissing: docs p#check.2\n```plan-json\n{\"steps\":[{\"title\":"
            "\"Docs\",\"prompt\":\"Write docs\"}]}\n```\n\nReached the completion-pass safety "
            "ceiling (2).\n\n# Completed work\n1. finished p#1.1\n2. finished p#1.2\n"
            "3. finished p#2.1\n4. finished p#3.1");
  std::vector<std::string> names;
  // Starts without a name are passed over. Sub-steps are counted within their own plan, hence
  // "Build 1/1" for both repairs.
  for (const RunUpdate& update : harness.drained())
    if (const auto* started = std::get_if<StepStarted>(&update); started && started->name)
      names.push_back(started->step_id + " " + *started->name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "p#1.1 Build 1/2 — Lexer", "p#1.2 Build 2/2 — Parser",
                       "p#check.1 Completion check (pass 1)", "p#2.1 Build 1/1 — Docs",
                       "p#check.2 Completion check (pass 2)", "p#3.1 Build 1/1 — Docs"}));
}

TEST(PlanExecutor, PlanStepPromptsShowThePlanAndWhatIsDone) {
  FlowHarness harness;
  harness.answer = scripted_reply;
  FlowStep executor = flow_step("p", "plan-executor");
  executor.max_completion_passes = 0;  // one pass still runs

  ASSERT_TRUE(run_flow({flow_step("plan", "single"), executor}, "t", "", harness.context()));

  // Must stop the test when calls are missing, because the lines below index up to calls[3].
  ASSERT_GE(harness.calls.size(), 4u);
  // Call 0 is the planner, so this is the first plan step. The prompt is compared whole, which
  // pins the order of its sections.
  EXPECT_EQ(harness.calls[1].request.prompt,
            "# Big picture\nAdd a parser\n\n# Overall plan (titles only)\n1. [current] Lexer\n"
            "2. Parser\n\n# Already completed\nNone yet.\n\n# Your task — step 1: Lexer\nWrite "
            "the lexer\n\nVerify this step with: run tests\n\nEnd your response with a final line "
            "exactly like: DONE: one line of what changed.\n\n# Repository context\nYou are "
            "operating on the repository \"app\" located at /repo/app.You have full access to "
            "read, modify, create, and run anything in this repository.");
  // The title list says "2." by position while the task heading says "step 7" by id. With no
  // `verify` text the prompt goes straight from the task to the closing instruction.
  EXPECT_NE(harness.calls[2].request.prompt.find(
                "1. Lexer\n2. [current] Parser\n\n# Already completed\n1. finished p#1.1\n\n"
                "# Your task — step 7: Parser\nWrite the parser\n\nEnd your response"),
            std::string::npos);
  // The check prompt lists ids, so Parser is "7." here, and it includes the steps' prompts.
  EXPECT_NE(harness.calls[3].request.prompt.find(
                "# Full step list\n1. Lexer\nWrite the lexer\n\n7. Parser\nWrite the parser\n\n"
                "# Completion summaries\n1. finished p#1.1\n2. finished p#1.2\n\nInspect the "
                "repository."),
            std::string::npos);
  // One pass means one check and its repair, with nothing after that.
  EXPECT_EQ(harness.call_keys().back(), "p#2.1");
}

TEST(PlanExecutor, ACheckWithoutAPlanEndsThePasses) {
  FlowHarness harness;
  harness.answer = [](const ScriptedCall& call) {
    if (call.key == "plan") return reply(std::string(kTwoStepPlan));
    if (call.key == "p#check.1") return reply("  Everything is in place.  ");
    // No DONE line: the title and the first non-blank line, cut to 180 characters.
    return reply("\n  " + std::string(300, 'x') + "\nmore");
  };

  const auto result = run_flow({flow_step("plan", "single"), flow_step("p", "plan-executor")}, "t",
                               "", harness.context());

  ASSERT_TRUE(result) << result.error();
  // The check's reply is trimmed in the report. Neither plan step wrote a DONE line, so each entry
  // is its title plus 180 of the 300 characters; "more" is on a later line and is left out.
  EXPECT_EQ(*result, "# Completion check\nEverything is in place.\n\n# Completed work\n1. Lexer: " +
                         std::string(180, 'x') + "\n2. Parser: " + std::string(180, 'x'));
}

TEST(PlanExecutor, AsTheFirstStepItReadsThePlanFromTheTask) {
  FlowHarness harness;
  harness.answer = [](const ScriptedCall& call) {
    return reply(call.key == "p#check.1" ? "Nothing missing." : "DONE: ok");
  };

  // There is no previous step and no earlier output, so the plan text falls through to the task.
  ASSERT_TRUE(run_flow({flow_step("p", "plan-executor")}, std::string(kTwoStepPlan), "",
                       harness.context()));

  EXPECT_EQ(harness.call_keys(), (std::vector<std::string>{"p#1.1", "p#1.2", "p#check.1"}));
}

TEST(PlanExecutor, WithoutAPlanTheStepRunsOnce) {
  FlowHarness harness;
  harness.answer = [](const ScriptedCall& call) {
    return reply(call.key == "plan" ? "No plan here." : "Did it all.");
  };

  const auto result = run_flow({flow_step("plan", "single"), flow_step("p", "plan-executor")}, "t",
                               "", harness.context());

  // The fallback returns the reply as it is, without the completion report around it.
  EXPECT_EQ(result, std::string("Did it all."));
  // A bare "p" rather than "p#1.1" shows that no sub-step was started, and no check follows.
  EXPECT_EQ(harness.call_keys(), (std::vector<std::string>{"plan", "p"}));
  bool logged = false;
  for (const RunUpdate& update : harness.drained())
    if (const auto* log = std::get_if<LogLine>(&update))
      logged |= log->step_id == "p" &&
                log->line ==
                    "No structured plan found; running this step once with the full previous plan.";
  EXPECT_TRUE(logged);
}

TEST(PlanExecutor, AFailingPlanStepFailsTheFlowStep) {
  FlowHarness harness;
  harness.answer = [](const ScriptedCall& call) {
    // Only the second plan step fails; the planner and the first step answer as usual.
    if (call.key == "p#1.2") return StepOutcome{StepFailed{"disk full"}};
    return scripted_reply(call);
  };

  const auto result = run_flow({flow_step("plan", "single"), flow_step("p", "plan-executor")}, "t",
                               "", harness.context());

  // The status of the failed call is kept and only the message gains the step name.
  EXPECT_EQ(result.error(), (AppError{502, "Step \"Build\" failed: disk full"}));
  // The failure ends the run at once: no completion check is made.
  EXPECT_EQ(harness.call_keys().back(), "p#1.2");
}

}  // namespace
}  // namespace vorlik::agent::orchestrator
