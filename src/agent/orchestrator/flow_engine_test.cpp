/*
 * Checks the order in which `run_flow` executes steps, how loops end, which error a failure turns
 * into and what each step's prompt contains. Each test builds steps, scripts the replies through
 * the harness and runs the flow against it. The harness records the model calls in order and
 * collects the queued updates, so a test can compare what was asked of the model with what was
 * reported about the run.
 */
#include "agent/orchestrator/flow_engine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/orchestrator/orchestrator_test_support.hpp"
#include "agent/orchestrator/step_prompts.hpp"

namespace vorlik::agent::orchestrator {
namespace {

using testing::FlowHarness;
using testing::ScriptedCall;

FlowStep step(std::string id, std::string role = "coder", std::string mode = "single") {
  FlowStep out;
  // Compares `id` before the next line moves it away. The other steps use their id as name, so
  // errors and transcript headings show the id.
  out.name = id == "r" ? "Reviewer" : id;
  out.id = std::move(id);
  out.provider = records::ProviderKind::openai;
  out.model = "m";
  out.role = std::move(role);
  out.mode = std::move(mode);
  return out;
}

StepOutcome reply(std::string text) {
  return StepCompleted{.text = std::move(text)};
}

// Picks out one step's start reports in queue order, which shows how often it ran and with which
// numbers.
std::vector<std::int64_t> iterations_of(std::vector<RunUpdate>& updates, const std::string& key) {
  std::vector<std::int64_t> iterations;
  for (const RunUpdate& update : updates)
    if (const auto* started = std::get_if<StepStarted>(&update); started && started->step_id == key)
      iterations.push_back(started->iteration);
  return iterations;
}

TEST(FlowEngine, ReviewerLoopSendsTheFlowBackUntilItsLoopsAreSpent) {
  FlowHarness harness;
  harness.answer = [](const ScriptedCall& call) {
    return reply(call.key == "r" ? "Needs another pass." : "Changed the parser.");
  };
  FlowStep reviewer = step("r", "reviewer");
  // The limit counts the reviewer's runs: after run 1 it sends the flow back (1 < 2), after run 2
  // it lets it end, giving c, r, c, r.
  reviewer.loop = LoopSpec{.to = "c", .approve_when = "APPROVE", .max_loops = 2};

  const auto result = run_flow({step("c"), reviewer}, "Fix it", "", harness.context());

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "Needs another pass.");
  EXPECT_EQ(harness.call_keys(), (std::vector<std::string>{"c", "r", "c", "r"}));
  // The harness keeps the updates it has drained, so a second call for the other step still sees
  // them all.
  EXPECT_EQ(iterations_of(harness.drained(), "c"), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(iterations_of(harness.drained(), "r"), (std::vector<std::int64_t>{1, 2}));
}

TEST(FlowEngine, ApprovalIsACaseInsensitiveSubstringAndAnEmptyWordNeverApproves) {
  struct Case {
    std::string approve_when;
    std::string reply;
    std::size_t calls;
  };
  // Step a always runs once. "Approved" contains "approve" in lower case, so s stops after one
  // run: 1 + 1 = 2 calls. Without approval s uses up its five runs: 1 + 5 = 6.
  for (const Case& c : std::vector<Case>{
           {"APPROVE", "Approved, ship it", 2}, {"APPROVE", "no", 6}, {"", "APPROVE", 6}}) {
    FlowHarness harness;
    harness.answer = [&](const ScriptedCall&) { return reply(c.reply); };
    FlowStep self = step("s");
    self.loop = LoopSpec{.to = "s", .approve_when = c.approve_when, .max_loops = 5};
    ASSERT_TRUE(run_flow({step("a"), self}, "t", "", harness.context()));
    EXPECT_EQ(harness.call_keys().size(), c.calls) << c.approve_when << " / " << c.reply;
  }
}

TEST(FlowEngine, ASelfLoopStopsAtTheRecursionLimit) {
  FlowHarness harness;
  FlowStep self = step("s");
  // The step's own limit of 100 lies above the flow's 50, so the flow's limit is the one that ends
  // the loop.
  self.loop = LoopSpec{.to = "s", .approve_when = "APPROVE", .max_loops = 100};

  const auto result = run_flow({self}, "t", "", harness.context());

  EXPECT_EQ(result.error(), (AppError{500, "Flow exceeded the recursion limit of 50 steps."}));
  // The limit is checked before a step runs, so the 51st attempt makes no call and reports no
  // start.
  EXPECT_EQ(harness.call_keys().size(), 50u);
  EXPECT_EQ(iterations_of(harness.drained(), "s").back(), 50);
}

TEST(FlowEngine, AFailingStepEndsTheFlowWithItsName) {
  FlowHarness harness;
  harness.answer = [](const ScriptedCall& call) {
    return call.key == "b" ? StepOutcome{StepFailed{"model refused"}} : reply("ok");
  };
  FlowStep b = step("b");
  b.name = "B";

  const auto result = run_flow({step("a"), b, step("c")}, "t", "", harness.context());

  // The scripted failure gives no status of its own, hence 502. Step c is never called.
  EXPECT_EQ(result.error(), (AppError{502, "Step \"B\" failed: model refused"}));
  EXPECT_EQ(harness.call_keys(), (std::vector<std::string>{"a", "b"}));
  const auto& updates = harness.drained();
  const auto* finished = std::get_if<StepFinished>(&updates.back());
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->step_id, "b");
  EXPECT_FALSE(finished->ok);
  // The event holds the provider's bare message; the prefix with the step's name belongs to the
  // returned error alone.
  EXPECT_EQ(finished->error, "model refused");
}

TEST(FlowEngine, AStopWithoutMessageIsAnAbort) {
  // A failure with an empty message and a cancelled call with partial text end alike: status 499
  // and "aborted", with the partial text dropped.
  for (StepOutcome outcome : {StepOutcome{StepFailed{""}}, StepOutcome{StepCancelled{"part"}}}) {
    FlowHarness harness;
    harness.answer = [&](const ScriptedCall&) { return outcome; };
    EXPECT_EQ(run_flow({step("a")}, "t", "", harness.context()).error(),
              (AppError{499, "Step \"a\" failed: aborted"}));
  }
}

TEST(FlowEngine, AProviderFailureKeepsTheProvidersStatus) {
  FlowHarness harness;
  harness.answer = [](const ScriptedCall&) {
    // The second value is the provider's own status, which replaces the default 502.
    return StepOutcome{StepFailed{"HTTP 429: slow down", 429}};
  };
  EXPECT_EQ(run_flow({step("a")}, "t", "", harness.context()).error(),
            (AppError{429, "Step \"a\" failed: HTTP 429: slow down"}));
}

TEST(FlowEngine, OnlyTheStepBeforeAPlanExecutorGetsThePlanContract) {
  FlowHarness harness;
  FlowStep executor = step("x", "coder", "plan-executor");

  // Step a is followed by b, an ordinary step, and x is the executor itself, so b alone must
  // produce a plan.
  ASSERT_TRUE(run_flow({step("a"), step("b"), executor}, "t", "", harness.context()));

  ASSERT_GE(harness.calls.size(), 3u);
  // The contract as added to an empty prompt, searched for inside the longer prompt of b.
  const std::string contract = with_plan_contract("");
  EXPECT_EQ(harness.calls[0].request.system_prompt.find("# Plan output contract"),
            std::string::npos);
  EXPECT_NE(harness.calls[1].request.system_prompt.find(contract), std::string::npos);
  EXPECT_EQ(harness.calls[2].request.system_prompt.find("# Plan output contract"),
            std::string::npos);
  // Pins the text's length, so an edit to the contract must change this number too.
  EXPECT_EQ(kPlanOutputContract.size(), 437u);
}

TEST(FlowEngine, EmptyAndRepeatedIdsAreDroppedBeforeRunning) {
  FlowHarness harness;
  EXPECT_EQ(run_flow({step("")}, "t", "", harness.context()).error(),
            (AppError{400, "Flow has no steps. Add at least one step to the flow."}));
  // The flow is refused before any step starts, so nothing was queued.
  EXPECT_TRUE(harness.drained().empty());

  FlowStep again = step("a");
  again.model = "other";
  // The first step with an id wins: the call uses model "m", not "other" from the repeat.
  ASSERT_TRUE(run_flow({step("a"), again, step("")}, "t", "", harness.context()));
  ASSERT_EQ(harness.calls.size(), 1u);
  EXPECT_EQ(harness.calls[0].request.model, "m");
}

TEST(FlowEngine, ABlankReplyIsReportedAsNoOutput) {
  FlowHarness harness;
  harness.answer = [](const ScriptedCall&) { return reply(" \n\t"); };
  // The placeholder counts as an output, so the flow returns it and does not fall back to the task
  // text.
  EXPECT_EQ(run_flow({step("a")}, "task", "", harness.context()), std::string("(no output)"));
}

TEST(FlowEngine, ACancelledRunFailsTheNextStepWithoutCallingIt) {
  FlowHarness harness;
  // Stopped before the flow begins; the error is the plain "cancelled", unlike the "aborted" of a
  // call that was already under way.
  harness.cancel.request_stop();
  EXPECT_EQ(run_flow({step("a")}, "t", "", harness.context()).error(),
            (AppError{499, "cancelled"}));
  EXPECT_TRUE(harness.calls.empty());
}

TEST(FlowEngine, TheSecondStepSeesTheFirstInItsPrompt) {
  FlowHarness harness;
  ASSERT_TRUE(run_flow({step("a", "planner"), step("b")}, "Do it", "User: hi", harness.context()));
  const std::string& first = harness.calls[0].request.prompt;
  const std::string& second = harness.calls[1].request.prompt;
  // With an empty transcript the section is left out altogether, heading included.
  EXPECT_EQ(first.find("# Work already done"), std::string::npos);
  EXPECT_NE(first.find("# Conversation so far\nUser: hi\n\n# Your task\nDo it"), std::string::npos);
  // The transcript entry is the step's name as a heading followed by its reply, here the harness's
  // default "reply of a".
  EXPECT_NE(second.find("# Work already done by earlier agents in this flow\n### a\nreply of a"),
            std::string::npos);
}

}  // namespace
}  // namespace vorlik::agent::orchestrator
