/*
 * Checks how a fan-out step runs its branches as children: the limit of four at once, the limit of
 * 100 per root run, result order, failure reports and cancellation. Most tests build a step, hang
 * a scripted spawn context on the harness's run context and call `run_flow`; the last one calls
 * `run_children` directly. The scripted children write their starts and ends into one shared log,
 * and tests about scheduling compare positions in that log. The other tests read the returned
 * error, the slot counter or the run's queued updates.
 */
#include "agent/orchestrator/fan_out.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/orchestrator/orchestrator_test_support.hpp"

namespace vorlik::agent::orchestrator {
namespace {

using namespace std::chrono_literals;
using testing::FlowHarness;

FlowStep branch(std::string name, records::ProviderKind provider = records::ProviderKind::openai) {
  FlowStep out;
  // Built while `name` still holds its text, since the next line moves from it. The id differs
  // from the name, so the expected sections such as "## 1" show that results are labelled by name.
  out.id = "b_" + name;
  out.name = std::move(name);
  out.provider = provider;
  out.model = "m";
  out.role = "coder";
  return out;
}

FlowStep fan_out(std::vector<FlowStep> branches) {
  FlowStep out;
  // The id comes back in the children's output as "via f", the name in the flow's error as `Step
  // "F" failed`.
  out.id = "f";
  out.name = "F";
  out.mode = "fan-out";
  out.branches = std::move(branches);
  return out;
}

// Children that report their start and end, each ending when its script says so.
struct ScriptedChildren {
  // Guards `log`, which children append to from their own threads.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> log;
  // Called between a child's two log entries with the mutex free, so it may itself wait on the
  // log.
  std::function<void(const ChildRequest&, ScriptedChildren&)> before_end = [](auto&, auto&) {};
  std::function<std::string(const ChildRequest&)> status = [](const ChildRequest&) {
    return "done";
  };

  void note(std::string entry) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(entry));
    changed.notify_all();
  }

  bool wait_for_log(std::size_t entries) {
    std::unique_lock lock(mutex);
    // Gives up after ten seconds, so a child that never starts leads to failed expectations
    // instead of a hanging test.
    return changed.wait_for(lock, 10s, [&] { return log.size() >= entries; });
  }

  // The callbacks capture `this`, so this object must outlive the context and the runs started
  // through it. Providers other than grok count as ready, which gives tests a branch that fails
  // before it runs.
  std::shared_ptr<SpawnContext> spawn() {
    auto context = std::make_shared<SpawnContext>();
    context->provider_ready = [](const settings::EffectiveSettings&, records::ProviderKind kind) {
      return kind != records::ProviderKind::grok;
    };
    context->run_child = [this](const ChildRequest& request, const ChildRunSettings& shared) {
      note("start " + request.label);
      before_end(request, *this);
      note("end " + request.label);
      const std::string outcome = status(request);
      return ChildRunResult{
          .label = request.label,
          .status = outcome,
          .output = request.label + " via " + shared.spawn_step_id.value_or(""),
          .run_id = "run_" + request.label,
          .error = outcome == "done" ? std::nullopt : std::optional<std::string>("it broke")};
    };
    return context;
  }

  std::ptrdiff_t position(const std::string& entry) {
    std::lock_guard lock(mutex);
    // An entry that isn't in the log yields the log's size, one past the last valid position.
    return std::find(log.begin(), log.end(), entry) - log.begin();
  }
};

TEST(FanOut, FourChildrenRunAtOnceAndResultsKeepBranchOrder) {
  FlowHarness harness;
  ScriptedChildren children;
  // Branch 1 ends last of the first four: its place is freed only when it ends.
  children.before_end = [](const ChildRequest& request, ScriptedChildren& self) {
    if (request.label == "1") {
      self.wait_for_log(7);  // four starts and the ends of 2, 3 and 4
      // Leaves time for a fifth child to start too early: its entry would then land before "end 1"
      // and fail the first position check.
      std::this_thread::sleep_for(50ms);
    }
  };
  FlowRunContext context = harness.context();
  context.spawn = children.spawn();
  std::vector<FlowStep> branches;
  for (const char* name : {"1", "2", "3", "4", "5", "6"}) branches.push_back(branch(name));

  const auto result = run_flow({fan_out(branches)}, "t", "", context);

  ASSERT_TRUE(result) << result.error();
  EXPECT_GT(children.position("start 5"), children.position("end 1"));
  // Results are collected in branch order, so the end of 1 makes room for 5 and the collection of
  // 2 makes room for 6, although 2, 3 and 4 ended long before.
  EXPECT_GT(children.position("start 6"), children.position("end 2"));
  EXPECT_LT(children.position("start 4"), children.position("end 1"));
  EXPECT_EQ(*result,
            "## 1 — done\n1 via f\n## 2 — done\n2 via f\n## 3 — done\n3 via f\n"
            "## 4 — done\n4 via f\n## 5 — done\n5 via f\n## 6 — done\n6 via f");
  EXPECT_EQ(context.spawn->child_slots->load(), 6u);
}

TEST(FanOut, TheHundredAndFirstChildOfARootRunIsRefused) {
  FlowHarness harness;
  ScriptedChildren children;
  FlowRunContext context = harness.context();
  context.spawn = children.spawn();
  std::vector<FlowStep> branches;
  // One branch more than the root run's 100 slots, so b1 to b100 each get a slot and b101 is
  // refused.
  for (int i = 1; i <= 101; ++i) branches.push_back(branch("b" + std::to_string(i)));

  const auto result = run_flow({fan_out(branches)}, "t", "", context);

  EXPECT_EQ(result.error(),
            (AppError{502,
                      "Step \"F\" failed: Branches failed — b101: Maximum spawned children (100) "
                      "per run exceeded for b101."}));
  // Adds 1 for each start entry; the refused child leaves none, so 101 branches give 100 starts.
  std::size_t started = 0;
  for (const std::string& entry : children.log) started += entry.starts_with("start ");
  EXPECT_EQ(started, 100u);
  EXPECT_EQ(context.spawn->child_slots->load(), 100u);
}

TEST(FanOut, FailedBranchesStillReportEverySectionBeforeTheFailure) {
  FlowHarness harness;
  ScriptedChildren children;
  // Two kinds of failure meet here: b runs and reports an error, while g is refused for its
  // provider and never runs.
  children.status = [](const ChildRequest& request) {
    return request.label == "b" ? "error" : "done";
  };
  FlowRunContext context = harness.context();
  context.spawn = children.spawn();

  const auto result =
      run_flow({fan_out({branch("a"), branch("b"), branch("g", records::ProviderKind::grok)})}, "t",
               "", context);

  const std::string message =
      "Branches failed — b: it broke; g: Grok needs setup in Settings → Providers.";
  EXPECT_EQ(result.error(), (AppError{502, "Step \"F\" failed: " + message}));
  EXPECT_EQ(context.spawn->child_slots->load(), 2u);  // the unready branch took no slot
  auto& updates = harness.drained();
  ASSERT_GE(updates.size(), 2u);
  // The combined output is the update just before the step's finish, so the good section of a
  // reaches the reader even though the step fails.
  const auto* output = std::get_if<OutputSet>(&updates[updates.size() - 2]);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->text,
            "## a — done\na via f\n## b — error\nError: it broke\n"
            "## g — error\nError: Grok needs setup in Settings → Providers.");
  const auto* finished = std::get_if<StepFinished>(&updates.back());
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->error, message);
}

TEST(FanOut, ACancelDuringTheBranchesReportsCancelled) {
  FlowHarness harness;
  ScriptedChildren children;
  // The stop comes from inside the running child, after the step has started, so the fan-out
  // itself has to notice it. The error is then the bare "cancelled", without the step's name or a
  // list of failed branches.
  children.before_end = [&](const ChildRequest&, ScriptedChildren&) {
    harness.cancel.request_stop();
  };
  children.status = [](const ChildRequest&) { return "cancelled"; };
  FlowRunContext context = harness.context();
  context.spawn = children.spawn();

  EXPECT_EQ(run_flow({fan_out({branch("a")})}, "t", "", context).error(),
            (AppError{499, "cancelled"}));
}

TEST(FanOut, StepsThatCannotFanOutFailBeforeAnyChild) {
  FlowHarness harness;
  // This context has no spawn context either, so the 400 shows that missing branches are checked
  // before missing spawn support.
  EXPECT_EQ(run_flow({fan_out({})}, "t", "", harness.context()).error(),
            (AppError{400, "Fan-out step has no branches."}));
  EXPECT_EQ(run_flow({fan_out({branch("a")})}, "t", "", harness.context()).error(),
            (AppError{500, "fan-out requires a live run context"}));
}

TEST(RunChildren, FailedEntriesBecomeErrorResultsWithoutARun) {
  ScriptedChildren children;
  const auto spawn = children.spawn();
  // The first entry has an empty label and gets one from its index, "agent-0". The failed entry
  // keeps its place ahead of the child that runs.
  const std::vector<ChildRunResult> results =
      run_children({FailedChild{"", "no template"}, ChildRequest{.label = "x"}}, {}, *spawn);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].label, "agent-0");
  EXPECT_EQ(results[0].status, "error");
  EXPECT_EQ(results[0].error, "no template");
  EXPECT_FALSE(results[0].run_id);
  EXPECT_EQ(results[1].run_id, "run_x");
}

}  // namespace
}  // namespace vorlik::agent::orchestrator
