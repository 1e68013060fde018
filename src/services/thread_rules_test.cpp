/*
 * Checks the thread rules with tables of cases: which steps make a founder flow, which session
 * settings are accepted, and which flows a kind of thread may keep. The first two tests call the
 * functions directly. The third uses a fixture that opens an in-memory database and stores three
 * flows, since validate_thread_flow reads the flow from there.
 */
#include "services/thread_rules.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/open.hpp"
#include "db/test_support.hpp"

namespace vorlik::services {
namespace {

// Sets just the members that collect_flow_roles reads: role, mode and branches.
db::FlowStep step(std::string role, std::string mode = "single",
                  std::vector<db::FlowStep> branches = {}) {
  db::FlowStep out;
  out.role = std::move(role);
  out.mode = std::move(mode);
  out.branches = std::move(branches);
  return out;
}

TEST(FounderFlow, EveryRoleMustBeAKnownFounderRole) {
  struct Case {
    const char* name;
    std::vector<db::FlowStep> steps;
    bool founder;
  };
  // Several rows come down to an empty role list, which has to give false although no role in it
  // breaks the rule. The last row shows that an empty fan-out does not spoil a founder step beside
  // it.
  const std::vector<Case> cases = {
      {"no steps", {}, false},
      {"only empty roles", {step(""), step("")}, false},
      {"founder roles", {step("icp-agent"), step("risk-agent")}, true},
      {"founder and coder", {step("icp-agent"), step("coder")}, false},
      {"case differs from the catalogue", {step("ICP-agent")}, false},
      {"unknown role", {step("icp-agent"), step("wizard")}, false},
      {"fan-out of founder branches, whatever its own role",
       {step("coder", "fan-out", {step("icp-agent"), step("gtm-agent")})},
       true},
      {"fan-out without branches adds nothing", {step("coder", "fan-out")}, false},
      {"empty fan-out beside a founder step", {step("coder", "fan-out"), step("prd-agent")}, true},
  };
  // EXPECT goes on after a failure, so one run shows all the wrong rows, named by their case.
  for (const auto& c : cases) EXPECT_EQ(is_founder_flow(c.steps), c.founder) << c.name;
}

TEST(SessionInput, ProviderIsCheckedBeforeEffortAndBothExactly) {
  struct Case {
    SessionInput input;
    std::string refusal;  // empty: accepted
  };
  // The last row breaks both rules, with an empty provider and the effort "HIGH", and expects the
  // provider message; that pins the order. An absent effort is accepted, while a present but empty
  // one is refused.
  const std::vector<Case> cases = {
      {{"claude", "m", "high", true, "planner"}, ""},
      {{"claude", "", std::nullopt, false, ""}, ""},
      {{"Claude", "", std::nullopt, false, "coder"},
       "Invalid request: session.provider is not a valid provider"},
      {{"claude", "", "", false, "coder"}, "Invalid request: session.effort is not a valid effort"},
      {{"", "", "HIGH", false, "coder"},
       "Invalid request: session.provider is not a valid provider"},
  };
  for (const auto& c : cases) {
    auto session = session_from_input(c.input);
    if (c.refusal.empty()) {
      // ASSERT stops the test here, because the lines below read the session and a refused result
      // has none.
      ASSERT_TRUE(session) << c.input.provider << " " << session.error();
      EXPECT_EQ(session->model, c.input.model);
      EXPECT_EQ(session->role, c.input.role) << "copied as sent, even empty";
    } else {
      ASSERT_FALSE(session) << c.input.provider;
      EXPECT_EQ(session.error(), (AppError{400, c.refusal}));
    }
  }
}

// The framework builds a new fixture for each test, so flows added in one are not seen by another.
// The three flows differ in their role: a founder role, coder, and none.
class ThreadFlowTest : public ::testing::Test {
 protected:
  ThreadFlowTest() {
    add_flow("flow_founder", R"([{"id":"a","provider":"claude","role":"icp-agent"}])");
    add_flow("flow_build", R"([{"id":"a","provider":"claude","role":"coder"}])");
    add_flow("flow_roleless", R"([{"id":"a","provider":"claude","role":""}])");
  }

  db::Db& db() { return *db_; }
  // A flow whose steps have these roles, each a single step.
  void add_flow(const std::string& id, const std::string& steps_json) {
    // The id serves as the name too, and the steps array is wrapped in the object that the
    // definition column holds.
    db::testing::execute(db(), "INSERT INTO flows (id, name, definition) VALUES ('" + id + "', '" +
                                   id + "', '{\"steps\":" + steps_json + "}')");
  }

  // Initialised before the constructor body runs, which is why add_flow can use it there.
  std::shared_ptr<db::Db> db_ = db::open_memory_database().value();
};

TEST_F(ThreadFlowTest, KindsAcceptOnlyTheirFlows) {
  struct Case {
    db::ThreadKind kind;
    std::optional<std::string> flow;
    std::optional<AppError> refusal;
  };
  // No flow_gone is ever stored. A build thread gets 404 for it, but a product design thread gets
  // its own 400, which shows that the kind is judged before the lookup.
  const std::vector<Case> cases = {
      {db::ThreadKind::build, std::nullopt, {}},
      {db::ThreadKind::founder, std::nullopt, {}},
      {db::ThreadKind::product_design, std::nullopt, {}},
      {db::ThreadKind::build, "flow_build", {}},
      {db::ThreadKind::build, "flow_roleless", {}},
      {db::ThreadKind::founder, "flow_founder", {}},
      {db::ThreadKind::build, "flow_founder",
       AppError{400, "Build threads cannot run founder flows"}},
      {db::ThreadKind::founder, "flow_build",
       AppError{400, "Founder threads require a founder flow"}},
      {db::ThreadKind::founder, "flow_roleless",
       AppError{400, "Founder threads require a founder flow"}},
      {db::ThreadKind::build, "flow_gone", AppError{404, "Flow not found"}},
      {db::ThreadKind::product_design, "flow_gone",
       AppError{400, "Product Design threads cannot run flows"}},
  };
  for (const auto& c : cases) {
    auto kept = validate_thread_flow(db(), c.kind, c.flow);
    const std::string label = std::string(json_wire_name(c.kind)) + " " + c.flow.value_or("none");
    if (c.refusal) {
      ASSERT_FALSE(kept) << label;
      EXPECT_EQ(kept.error(), *c.refusal) << label;
    } else {
      ASSERT_TRUE(kept) << label << ": " << kept.error();
      // An accepted id comes back unchanged, and none stays none.
      EXPECT_EQ(*kept, c.flow) << label;
    }
  }
}

}  // namespace
}  // namespace vorlik::services
