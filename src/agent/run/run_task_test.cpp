// Whole runs of build threads: the plan admission made, a crash in the run's body, a full disk.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "agent/run/run_task_fixture.hpp"
#include "db/full_disk_test_support.hpp"
#include "db/repos/flows.hpp"

namespace vorlik::agent {
namespace {

using namespace std::chrono_literals;
using records::ProviderKind;
using testing::answer;
using testing::kCrashError;
using testing::RunTask;

// The flow row is deleted between plan_run and run_planned, so the run can only reach "done" with
// step "one" and the name "One step" if the plan carries the flow itself.
TEST_F(RunTask, TheRunDrivesTheFlowItsAdmissionPlannedWithoutReadingItAgain) {
  db::NewFlow flow{.name = "One step"};
  flow.steps.push_back(
      {.id = "one", .name = "One", .provider = ProviderKind::azure, .role = "coder"});
  ASSERT_TRUE(db::insert_flow_row(*db_, flow, "flow_one", false));
  const std::string thread = make_thread(db::ThreadKind::build);
  RunRequest request = message(thread, "Go");
  // message() fills in a session, which is dropped here so that the request names what to run by
  // flow_id alone.
  request.session.reset();
  request.flow_id = "flow_one";
  auto plan = plan_run(*db_, request, roads_);
  ASSERT_TRUE(plan) << plan.error().message;
  ASSERT_TRUE(plan->flow);
  // The row goes after admission; the run keeps what it was admitted with.
  db::testing::execute(*db_, "DELETE FROM flows WHERE id = 'flow_one'");
  // The reply has to be queued first, because run_planned calls run_agent_task on this thread and
  // returns only when the run is over.
  azure_.push(answer("Gone, still done."));
  run_planned(std::move(request), resources(), std::move(*plan));

  const db::ThreadRunItem item = stored_run(thread);
  EXPECT_EQ(item.status, "done");
  EXPECT_EQ(item.state["flowName"], "One step");
  ASSERT_EQ(item.state["steps"].size(), 1u);
  EXPECT_EQ(item.state["steps"][0]["id"], "one");
}

// A provider that streams part of an answer and then throws: the run's body crashes mid-flow.
TEST_F(RunTask, ACrashInTheRunBodyStopsThePumpBeforeTheCrashStateIsSaved) {
  RunResources resources = this->resources();
  // Replaces the provider for every step of this run. The 2000 pieces give the pump plenty to
  // carry at the moment the exception leaves the step.
  resources.run_step = [](StepRequest, const StepSinks& sinks, ProviderKind) -> StepOutcome {
    for (int i = 0; i < 2000; ++i) sinks.output(fmt::format("piece {} ", i));
    throw std::runtime_error("the wire snapped");
  };
  const std::string thread = make_thread(db::ThreadKind::build);
  const auto live = run(message(thread, "Fix the parser"), std::move(resources));

  EXPECT_TRUE(live->cancel.cancelled());
  EXPECT_TRUE(run_is_finished(*live));
  EXPECT_EQ(get_live_run(registry_, thread), nullptr);
  const auto types = channel_->types();
  // Guards the end() - 2 below, which would step outside the vector if fewer than two events had
  // arrived.
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(types.end() - 2, types.end()),
            (std::vector<std::string>{"stateSnapshot", "runError"}));
  // The window gets a longer sentence than the database: the stored error checked below is
  // kCrashError alone.
  EXPECT_EQ(channel_->last()["message"],
            "The agent task crashed unexpectedly. The run was stopped safely.");

  // Nothing of the run writes after its end: a late save would bring back "running".
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(channel_->types().size(), types.size());
  const db::ThreadRunItem item = stored_run(thread);
  EXPECT_EQ(item.status, "error");
  EXPECT_EQ(item.state["status"], "error");
  EXPECT_EQ(item.state["error"], kCrashError);
  ASSERT_EQ(item.state["steps"].size(), 1u);
  EXPECT_EQ(item.state["steps"][0]["status"], "error");
  EXPECT_EQ(item.state["steps"][0]["error"], kCrashError);
  const auto stored = messages(thread);
  // Only the user's message is left, so the pieces streamed before the throw were not stored as an
  // answer.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].role, "user");
  EXPECT_EQ(stored[0].content, "Fix the parser");
}

// The database on a disk that fills on demand. The disk outlives the connection opened on it.
class RunOnFullDisk : public RunTask {
 protected:
  // Members of this class are destroyed before those of RunTask, so disk_ would go before db_.
  // Dropping the reference here lets the connection close while its disk still exists, provided
  // nothing else holds the Db.
  ~RunOnFullDisk() override { db_.reset(); }

  db::testing::FullDisk disk_;
};

TEST_F(RunOnFullDisk, AMessageThatCannotBeStoredIsRefusedAndLeavesNothing) {
  const std::string thread = make_thread(db::ThreadKind::build);
  RunRequest request = message(thread, "Fix the parser");
  auto plan = plan_run(*db_, request, roads_);
  ASSERT_TRUE(plan) << plan.error().message;
  RunResources resources = this->resources();
  resources.run_step = [](StepRequest, const StepSinks&, ProviderKind) -> StepOutcome {
    return StepCompleted{.text = "Never asked."};
  };
  // The disk fills only now, since make_thread has to write its row first.
  disk_.set_full(true);
  auto started =
      start_agent_run(registry_, resources, std::move(*plan), std::move(request), channel_);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().message, "Database error: database or disk is full");
  // The refusal can come back before the run has left the registry. The disk stays full while this
  // polls, for at most 200 × 10 ms = 2 s, so that a late write does not find room and spoil the
  // checks below.
  for (int i = 0; i < 200 && get_live_run(registry_, thread) != nullptr; ++i)
    std::this_thread::sleep_for(10ms);
  disk_.set_full(false);
  EXPECT_TRUE(messages(thread).empty());
  EXPECT_TRUE(db::list_thread_run_rows(*db_, thread).value().empty());
}

// Writes of the end are repeated kTerminalWriteGap (1 s) apart and room returns after 1.5 s. A
// retry at about 1 s still fails and the one at about 2 s succeeds, so this test takes around two
// seconds.
TEST_F(RunOnFullDisk, ARunEndedByAFullDiskEndsItsRowOnceThereIsRoom) {
  const std::string thread = make_thread(db::ThreadKind::build);
  RunResources resources = this->resources();
  resources.run_step = [this](StepRequest, const StepSinks&, ProviderKind) -> StepOutcome {
    // Filling the disk inside the step lets the run's row and user message be stored before it,
    // while saving the answer after it fails.
    disk_.set_full(true);
    return StepCompleted{.text = "Fixed."};
  };
  // The jthread joins when the test body ends, so it cannot touch disk_ after the fixture is gone.
  std::jthread room([this] {
    std::this_thread::sleep_for(1500ms);
    disk_.set_full(false);
  });
  run(message(thread, "Fix the parser"), std::move(resources));

  const db::ThreadRunItem item = stored_run(thread);
  EXPECT_EQ(item.status, "error");
  // The row keeps the reason the run failed, although there was room again by the time it was
  // written.
  EXPECT_EQ(item.state["error"],
            "The agent finished, but its answer could not be saved: Database error: database or "
            "disk is full");
  EXPECT_EQ(channel_->last()["type"], "runError");
}

}  // namespace
}  // namespace vorlik::agent
