/*
 * Tests the rules on which flows and sessions a thread may have by calling the rule functions
 * directly, not through the dispatcher. The first tests need no database and work on values built
 * in place; the last one stores flows first, because the rule looks them up by id. The tests are
 * mostly tables of cases, each giving an input and the refusal or result expected for it.
 */
#include "commands/thread_rules.hpp"

#include <gtest/gtest.h>

#include "commands/thread_test_support.hpp"

namespace vorlik::commands {
namespace {

// Builds a flow step with only the members that these cases vary; the others keep their defaults.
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
  // A fan-out step is judged by its branches alone: the "coder" on the step itself does not count.
  // Without branches it contributes no role, so by itself it gives false, but beside "prd-agent"
  // the flow is still a founder flow. A flow that yields no role at all is never one.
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
  for (const auto& c : cases) EXPECT_EQ(is_founder_flow(c.steps), c.founder) << c.name;
}

TEST(SessionInput, ProviderIsCheckedBeforeEffortAndBothExactly) {
  struct Case {
    SessionInput input;
    std::string refusal;  // empty: accepted
  };
  // The last row has both a bad provider and a bad effort and expects the provider's refusal,
  // which fixes the order of the checks. An effort that is absent is accepted, while an empty
  // string is refused.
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
      ASSERT_TRUE(session) << c.input.provider << " " << session.error();
      EXPECT_EQ(session->model, c.input.model);
      EXPECT_EQ(session->role, c.input.role) << "copied as sent, even empty";
    } else {
      ASSERT_FALSE(session) << c.input.provider;
      // Compares the status as well as the message.
      EXPECT_EQ(session.error(), (AppError{400, c.refusal}));
    }
  }
}

TEST(SessionInput, ReadsDefaultsAndRefusesWrongShapes) {
  // An effort of null reads the same as one left out. The default role "coder" applies to a
  // missing member only; an empty role that was sent stays empty, as the test above shows.
  auto read = read_session_input(Json{{"provider", "codex"}, {"effort", nullptr}});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->model, "");
  EXPECT_EQ(read->effort, std::nullopt);
  EXPECT_FALSE(read->fast);
  EXPECT_EQ(read->role, "coder");

  // This is the bare reason from the reader. In the answer of a command it follows a prefix naming
  // the argument and the command.
  EXPECT_EQ(read_session_input(Json{{"model", "m"}}).error().reason, "missing field `provider`");
  EXPECT_EQ(read_session_input(Json{{"provider", "codex"}, {"fast", "yes"}}).error().reason,
            "invalid type: string \"yes\", expected a boolean");
}

class ThreadFlowTest : public testing::ThreadCommandTest {
 protected:
  // Three single-step flows: one with a founder role, one without, and one whose role is empty and
  // so counts as no founder flow.
  ThreadFlowTest() {
    add_flow("flow_founder", R"([{"id":"a","provider":"claude","role":"icp-agent"}])");
    add_flow("flow_build", R"([{"id":"a","provider":"claude","role":"coder"}])");
    add_flow("flow_roleless", R"([{"id":"a","provider":"claude","role":""}])");
  }
};

TEST_F(ThreadFlowTest, KindsAcceptOnlyTheirFlows) {
  struct Case {
    const char* kind;
    std::optional<std::string> flow;
    // Empty when the pair is accepted.
    std::optional<AppError> refusal;
  };
  // The same missing flow gives a 404 for a build thread but a 400 for product-design, since that
  // kind refuses any flow before looking it up. The flow without a role runs in a build thread but
  // not in a founder thread.
  const std::vector<Case> cases = {
      {"build", std::nullopt, {}},
      {"founder", std::nullopt, {}},
      {"product-design", std::nullopt, {}},
      {"build", "flow_build", {}},
      {"build", "flow_roleless", {}},
      {"founder", "flow_founder", {}},
      {"build", "flow_founder", AppError{400, "Build threads cannot run founder flows"}},
      {"founder", "flow_build", AppError{400, "Founder threads require a founder flow"}},
      {"founder", "flow_roleless", AppError{400, "Founder threads require a founder flow"}},
      {"build", "flow_gone", AppError{404, "Flow not found"}},
      {"product-design", "flow_gone", AppError{400, "Product Design threads cannot run flows"}},
  };
  for (const auto& c : cases) {
    auto kept = validate_thread_flow(db(), c.kind, c.flow);
    const std::string label = std::string(c.kind) + " " + c.flow.value_or("none");
    if (c.refusal) {
      ASSERT_FALSE(kept) << label;
      EXPECT_EQ(kept.error(), *c.refusal) << label;
    } else {
      ASSERT_TRUE(kept) << label << ": " << kept.error();
      // An accepted flow comes back unchanged, and no flow stays no flow.
      EXPECT_EQ(*kept, c.flow) << label;
    }
  }
}

}  // namespace
}  // namespace vorlik::commands
