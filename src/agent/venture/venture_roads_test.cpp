/*
 * Checks how a plan is made from a thread and a request once the venture's roads are in place.
 * Each test builds the roads, runs a table of cases through `plan_for_thread` against an in-memory
 * database, and looks at the plan without starting a run. The first covers the choice of road and
 * of saved flow, the second which session counts when the plan is asked about ChatGPT.
 */
#include "agent/venture/venture_roads.hpp"

#include <gtest/gtest.h>

#include "agent/run/run_plan.hpp"
#include "db/open.hpp"
#include "db/repos/flows.hpp"

namespace vorlik::agent {
namespace {

// Founder and product-design threads take their own roads; only the founder's runs a saved flow.
TEST(VentureRoads, TellTheRunKindFromTheThread) {
  auto db = db::open_memory_database();
  ASSERT_TRUE(db);
  // Every case asks for this stored flow, so a plan without one shows that the road left the flow
  // out, not that it could not be found.
  ASSERT_TRUE(db::insert_flow_row(**db, db::NewFlow{.name = "F"}, "flow_f", false));
  const records::SessionConfig assistant{.role = "assistant"};
  const KindRoads roads = venture_kind_roads(PendingScorecards{});
  struct Case {
    db::Thread thread;
    SharedRoad road;
    bool runs_saved_flow;
  };
  // The session and the request are the same in all three cases, which leaves the thread's kind as
  // the one thing that can change the outcome. A build thread with the assistant role counts as
  // chat.
  const std::vector<Case> cases = {
      {{.kind = db::ThreadKind::build, .session = assistant}, roads.chat, false},
      {{.kind = db::ThreadKind::founder, .session = assistant},
       roads.others.at(db::ThreadKind::founder),
       true},
      {{.kind = db::ThreadKind::product_design, .session = assistant},
       roads.others.at(db::ThreadKind::product_design),
       false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto plan = plan_for_thread(**db, cases[i].thread, db::Project{},
                                RunRequest{.flow_id = "flow_f"}, roads);
    ASSERT_TRUE(plan);
    // The roads are shared pointers, so this asks for the very road in the table, not one that
    // looks like it.
    EXPECT_EQ(plan->road, cases[i].road) << "case " << i;
    EXPECT_EQ(plan->flow.has_value(), cases[i].runs_saved_flow) << "case " << i;
  }
}

// The personas run no flow: the session in force tells whether ChatGPT's tokens must be fresh.
TEST(VentureRoads, APersonaRunNeedsChatgptByItsSession) {
  auto db = db::open_memory_database();
  ASSERT_TRUE(db);
  const records::SessionConfig chatgpt{.provider = records::ProviderKind::chatgpt};
  const records::SessionConfig openai{.provider = records::ProviderKind::openai};
  const KindRoads roads = venture_kind_roads(PendingScorecards{});
  struct Case {
    db::Thread thread;
    RunRequest request;
    bool refresh;
  };
  // In the first case the request brings the session and the thread names no provider; in the
  // second the request brings none, so the thread's own session decides.
  const std::vector<Case> cases = {
      {{.kind = db::ThreadKind::product_design}, {.session = chatgpt}, true},
      {{.kind = db::ThreadKind::product_design, .session = openai}, {}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto plan = plan_for_thread(**db, cases[i].thread, db::Project{}, cases[i].request, roads);
    ASSERT_TRUE(plan);
    EXPECT_EQ(run_uses_chatgpt(*plan, cases[i].request), cases[i].refresh) << "case " << i;
  }
}

}  // namespace
}  // namespace vorlik::agent
