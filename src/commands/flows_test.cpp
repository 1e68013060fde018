#include "commands/flows.hpp"

#include <gtest/gtest.h>

#include "commands/thread_test_support.hpp"

namespace vorlik::commands {
namespace {

class FlowsTest : public testing::ThreadCommandTest {};

TEST_F(FlowsTest, ListsBuiltInsFirstThenNamesInByteOrder) {
  db::testing::execute(db(), R"(
    INSERT INTO flows (id, name, definition, is_builtin, created_at, updated_at) VALUES
      ('flow_small', 'alpha', '{"steps":[]}', 0, 't1', 't2'),
      ('flow_capital', 'Zeta', '{"steps":[]}', 0, 't1', 't1'),
      ('flow_builtin', 'zz built in',
       '{"steps":[{"id":"s1","provider":"claude","role":"planner","mode":"fan-out",
         "branches":[{"id":"b1","provider":"codex","role":"coder","effort":"high"}],
         "loop":{"to":"s1"}}]}',
       1, 't0', 't0');
  )");
  const Json flows = ok("list_flows", Json::object());
  ASSERT_EQ(flows.size(), 3u);
  EXPECT_EQ(flows[0]["id"], "flow_builtin");
  EXPECT_EQ(flows[1]["id"], "flow_capital");
  EXPECT_EQ(flows[2]["id"], "flow_small");
  EXPECT_EQ(flows[0]["isBuiltin"], true);
  EXPECT_EQ(flows[2]["updatedAt"], "t2");

  const Json& step = flows[0]["steps"][0];
  EXPECT_EQ(step["provider"], "claude");
  EXPECT_EQ(step["loop"].dump(), R"({"to":"s1","approveWhen":"APPROVE","maxLoops":2})");
  EXPECT_EQ(step["branches"][0]["provider"], "codex");
  EXPECT_EQ(step["branches"][0]["effort"], "high");
  EXPECT_EQ(step["branches"][0]["loop"], nullptr);
  EXPECT_EQ(step["temperature"], nullptr);
}

TEST_F(FlowsTest, NoFlowsIsAnEmptyList) {
  EXPECT_EQ(ok("list_flows", Json::object()), Json::array());
}

}  // namespace
}  // namespace vorlik::commands
