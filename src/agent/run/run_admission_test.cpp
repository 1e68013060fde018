/*
 * Tests admission and planning without a real agent. The admission tests put a LiveRun into a
 * LiveRunRegistry by hand, with no task behind it, so it ends only when the test calls
 * finish_live_run; this makes the wait of start_agent_run for an earlier run visible. The planning
 * tests give plan_for_thread made-up thread rows and flows stored in an in-memory database, then
 * check the road, the flow and the ChatGPT answer that come out. No prompt reaches a provider.
 */
#include "agent/run/run_admission.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "db/open.hpp"
#include "db/repos/flows.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::agent {
namespace {

using namespace std::chrono_literals;

// A channel nobody reads.
struct NullChannel : ipc::Channel {
  // Reports success, so publishing to this channel gives a run no send failure to deal with.
  Result<void> send(ipc::Json) override { return {}; }
  Result<void> send_text(std::string) override { return {}; }
};

// Nothing finishes the stuck run here, so the call waits out its 50 ms bound and then refuses with
// 409.
TEST(RunAdmission, APreviousRunThatIgnoresItsCancelRefusesTheNewMessage) {
  EXPECT_EQ(kReplaceRunBound, 15s);
  LiveRunRegistry registry;
  auto stuck = std::make_shared<LiveRun>(LiveRunInfo{.run_id = "old", .thread_id = "thr_1"});
  insert_live_run(registry, stuck);
  const db::Project project{.id = "proj_1"};
  auto refused = start_agent_run(registry, RunResources{}, RunPlan{.project = project},
                                 RunRequest{.thread_id = "thr_1", .prompt = "next"},
                                 std::make_shared<NullChannel>(), 50ms);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 409);
  EXPECT_EQ(refused.error().message,
            "The previous agent did not stop in time. Wait for it to terminate before starting "
            "another run.");
  EXPECT_TRUE(stuck->cancelled.load());
  // The cancel request stays in force, but the refused message must not push the old run out of
  // the registry: it still holds the thread.
  EXPECT_EQ(get_live_run(registry, "thr_1"), stuck);
}

TEST(RunAdmission, WaitingForAStuckRunHoldsUpNoOtherThread) {
  auto db = db::open_memory_database();
  ASSERT_TRUE(db);
  const RunResources resources{.db = *db};
  LiveRunRegistry registry;
  auto stuck = std::make_shared<LiveRun>(LiveRunInfo{.run_id = "old", .thread_id = "thr_1"});
  insert_live_run(registry, stuck);

  // Runs on a thread of its own because the call blocks until the stuck run ends. The 60 s bound
  // is far longer than the steps below need, so a timeout can't be mistaken for the replacement.
  auto replacing = std::async(std::launch::async, [&] {
    return start_agent_run(registry, resources, RunPlan{.project = {.id = "proj_1"}},
                           RunRequest{.thread_id = "thr_1"}, std::make_shared<NullChannel>(), 60s);
  });
  while (!stuck->cancelled.load()) std::this_thread::sleep_for(1ms);

  // Reached only after the stuck run was cancelled, so the first call has got as far as its wait.
  // If it kept the start lock while waiting, this call would block too. The projects differ
  // because two threads on one repository would be refused for that reason instead.
  auto other = start_agent_run(registry, resources, RunPlan{.project = {.id = "proj_2"}},
                               RunRequest{.thread_id = "thr_2"}, std::make_shared<NullChannel>());
  ASSERT_TRUE(other) << other.error().message;
  // A wait of zero only polls: timeout means the first call is still waiting although the second
  // one has been admitted.
  EXPECT_EQ(replacing.wait_for(0s), std::future_status::timeout)
      << "the other thread's run waited for the stuck one";

  // Once the stuck run stops, the waiting message replaces it.
  finish_live_run(*stuck);
  auto replaced = replacing.get();
  ASSERT_TRUE(replaced) << replaced.error().message;
  // The replacement is a new run with its own id, not the old one handed back.
  EXPECT_NE(*replaced, "old");
  // Both runs end at once on their empty messages, before anything is stored.
  const auto bound = deadline_after(60s);
  while (has_active_runs(registry) && Clock::now() < bound) std::this_thread::sleep_for(1ms);
  // run_agent_task finishes its run and removes it from the registry even when the message fails,
  // so none may stay active.
  EXPECT_FALSE(has_active_runs(registry));
}

TEST(RunAdmission, RepositoryKeysFollowTheFolderNotItsSpelling) {
  testing::ScratchDir dir;
  std::filesystem::create_directory(dir / "repo");
  std::filesystem::create_directory_symlink(dir / "repo", dir / "link");
  const db::Project direct{.id = "a", .repo_path = (dir / "repo").string()};
  const db::Project linked{.id = "b", .repo_path = (dir / "link").string()};
  // One path goes through the symlink and the other doesn't, yet both must give one key, or two
  // runs could work in the same folder.
  EXPECT_EQ(repository_key(direct), repository_key(linked));
  EXPECT_EQ(repository_key(db::Project{.id = "v1"}), "venture:v1");
  // A path that doesn't exist can't be made canonical and is kept as written.
  EXPECT_EQ(repository_key(db::Project{.id = "x", .repo_path = "/nonexistent/x"}),
            "/nonexistent/x");
}

TEST(RunAdmission, ChatgptTokensAreRefreshedForTheProviderTheRunWillUse) {
  auto db = db::open_memory_database();
  ASSERT_TRUE(db);
  db::NewFlow flow{.name = "Mixed"};
  flow.steps.push_back({.id = "", .provider = records::ProviderKind::chatgpt});
  flow.steps.push_back({.id = "a", .provider = records::ProviderKind::openai});
  flow.steps.push_back({.id = "b", .provider = records::ProviderKind::chatgpt});
  ASSERT_TRUE(db::insert_flow_row(**db, flow, "flow_mixed", false));
  const records::SessionConfig chatgpt{.provider = records::ProviderKind::chatgpt};
  const records::SessionConfig openai{.provider = records::ProviderKind::openai};
  struct Case {
    db::Thread thread;
    RunRequest request;
    bool refresh;
  };
  // In order: the thread's flow runs and has a chatgpt step; a session in the request sets that
  // flow aside, leaving openai; the named flow is gone, so the plan is refused and needs no
  // tokens; a chat thread goes by the request's session.
  const std::vector<Case> cases = {
      {{.kind = db::ThreadKind::build, .flow_id = "flow_mixed"}, {}, true},
      {{.kind = db::ThreadKind::build, .flow_id = "flow_mixed"}, {.session = openai}, false},
      {{.kind = db::ThreadKind::build}, {.flow_id = "flow_gone", .session = chatgpt}, false},
      {{.kind = db::ThreadKind::build, .session = records::SessionConfig{.role = "assistant"}},
       {.session = chatgpt},
       true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto plan =
        plan_for_thread(**db, cases[i].thread, db::Project{}, cases[i].request, KindRoads{});
    ASSERT_TRUE(plan);
    EXPECT_EQ(run_uses_chatgpt(*plan, cases[i].request), cases[i].refresh) << "case " << i;
  }
}

// The kind is told once, from the thread's row: only a build thread without a flow whose stored
// session is the assistant's is a chat, and a chat runs no saved flow even when asked for one.
TEST(RunPlan, TellsTheRunKindFromTheThread) {
  auto db = db::open_memory_database();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db::insert_flow_row(**db, db::NewFlow{.name = "F"}, "flow_f", false));
  const records::SessionConfig assistant{.role = "assistant"};
  const records::SessionConfig coder{.role = "coder"};
  // Each KindRoads makes its own road objects, so the plans and the expected values must share
  // this one for the pointer comparison to hold.
  const KindRoads roads;
  struct Case {
    db::Thread thread;
    SharedRoad road;
  };
  const std::vector<Case> cases = {
      {{.kind = db::ThreadKind::build}, roads.build},
      {{.kind = db::ThreadKind::build, .session = coder}, roads.build},
      {{.kind = db::ThreadKind::build, .session = assistant}, roads.chat},
      {{.kind = db::ThreadKind::build, .flow_id = "flow_f", .session = assistant}, roads.build},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto plan = plan_for_thread(**db, cases[i].thread, db::Project{},
                                RunRequest{.flow_id = "flow_f"}, roads);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->road, cases[i].road) << "case " << i;
    // Each case asks for flow_f, so a plan without a flow shows that the road, not the request,
    // left it out.
    EXPECT_EQ(plan->flow.has_value(), cases[i].road == roads.build) << "case " << i;
  }
}

}  // namespace
}  // namespace vorlik::agent
