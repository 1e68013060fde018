/*
 * Calls the flow commands by name through the fixture and compares their JSON answers and
 * refusals, using raw SQL to prepare rows and to look at what was stored. Beyond plain reads and
 * writes, the tests pin how commands and seeding share the settings table: deleting a built-in
 * records its id under deletedBuiltinFlowIds, and later seeding leaves that flow out. Tests about
 * built-ins call seed() first, and call it again to act out another start.
 */
#include "commands/flows.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "commands/thread_test_support.hpp"
#include "services/seed.hpp"

namespace vorlik::commands {
namespace {

namespace dbt = db::testing;

class FlowsTest : public testing::ThreadCommandTest {
 protected:
  // Seeds the built-ins as a start does, whatever was seeded before.
  void seed() {
    // Dropping the stored hash makes the following call seed again even when an earlier one in the
    // same test already did.
    dbt::execute(db(), "DELETE FROM settings WHERE key = 'seedHash'");
    ASSERT_TRUE(services::seed_builtins(db(), settings::EffectiveSettings{}));
  }
  std::string deleted_ids() {
    const auto rows =
        dbt::texts(db(), "SELECT value FROM settings WHERE key = 'deletedBuiltinFlowIds'");
    return rows.empty() ? "<none>" : rows[0];
  }
  std::int64_t count(const std::string& id) {
    return dbt::integer(db(), "SELECT COUNT(*) FROM flows WHERE id = '" + id + "'");
  }
};

// The rows go in out of order. The built-in comes first although "zz built in" is last by name,
// and "Zeta" precedes "alpha" because the byte of 'Z' (0x5A) is below that of 'a' (0x61).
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
  // The stored loop holds only `to`, so the other two values are filled in on reading. Comparing
  // dump() also fixes the order of the keys.
  EXPECT_EQ(step["loop"].dump(), R"({"to":"s1","approveWhen":"APPROVE","maxLoops":2})");
  EXPECT_EQ(step["branches"][0]["provider"], "codex");
  EXPECT_EQ(step["branches"][0]["effort"], "high");
  EXPECT_EQ(step["branches"][0]["loop"], nullptr);
  EXPECT_EQ(step["temperature"], nullptr);
}

TEST_F(FlowsTest, NoFlowsIsAnEmptyList) {
  EXPECT_EQ(ok("list_flows", Json::object()), Json::array());
}

TEST_F(FlowsTest, CreatedStepsGetIdsAndAreStoredWithSortedKeysAndNoBranchLoop) {
  const Json flow = ok("create_flow", Json::parse(R"({"input":{"name":"Three","steps":[
      {"provider":"claude","name":"Plan"},
      {"provider":"ollama","mode":"plan-executor","effort":"high","temperature":0.5},
      {"provider":"codex","mode":"fan-out","loop":{"to":"x"},"branches":[
        {"provider":"grok","loop":{"to":"y","approveWhen":"OK","maxLoops":3}}]}]}})"));
  EXPECT_TRUE(std::regex_match(flow["id"].get<std::string>(), std::regex("flow_[0-9a-f-]{36}")));
  // The captured digit is the step's position, and the literal 4 opening the third group is the
  // version digit of a random UUID.
  const std::regex step_id(
      "step_([0-9])_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}");
  std::vector<std::string> ids;
  for (const Json& step : flow["steps"]) ids.push_back(step["id"]);
  ids.push_back(flow["steps"][2]["branches"][0]["id"]);
  // Positions count within one list: the steps are 0, 1 and 2, and the branch, first in its own
  // list, starts again at 0.
  const std::vector<char> positions{'0', '1', '2', '0'};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(ids[i], match, step_id)) << ids[i];
    EXPECT_EQ(match[1].str()[0], positions[i]) << ids[i];
  }
  EXPECT_EQ(flow["steps"][2]["loop"].dump(), R"({"to":"x","approveWhen":"APPROVE","maxLoops":2})");
  // The request gave this branch a loop, and it is dropped: a branch answers null there.
  EXPECT_EQ(flow["steps"][2]["branches"][0]["loop"], nullptr);

  // Ids are random, so each is swapped for ID0 to ID3 before the text is compared. An id absent
  // from the stored text would make find() return npos and replace() throw.
  std::string stored = dbt::texts(db(), "SELECT definition FROM flows")[0];
  for (std::size_t i = 0; i < ids.size(); ++i)
    stored.replace(stored.find(ids[i]), ids[i].size(), "ID" + std::to_string(i));
  // Stored keys are sorted, unlike in the answer, where `to` leads the loop. ID3 is the branch and
  // shows up before ID2 because "branches" sorts ahead of "id". The text also pins the defaults:
  // 12 iterations, 10 completion passes, mode "single" and name "Step".
  EXPECT_EQ(
      stored,
      R"({"steps":[{"branches":[],"effort":null,"fast":false,"id":"ID0","loop":null,)"
      R"("maxCompletionPasses":10,"maxIterations":12,"mode":"single","model":"","name":"Plan",)"
      R"("provider":"claude","role":"","systemPrompt":"","temperature":null},)"
      R"({"branches":[],"effort":"high","fast":false,"id":"ID1","loop":null,)"
      R"("maxCompletionPasses":10,"maxIterations":12,"mode":"plan-executor","model":"",)"
      R"("name":"Step","provider":"ollama","role":"","systemPrompt":"","temperature":0.5},)"
      R"({"branches":[{"branches":[],"effort":null,"fast":false,"id":"ID3","loop":null,)"
      R"("maxCompletionPasses":10,"maxIterations":12,"mode":"single","model":"","name":"Step",)"
      R"("provider":"grok","role":"","systemPrompt":"","temperature":null}],"effort":null,)"
      R"("fast":false,"id":"ID2","loop":{"approveWhen":"APPROVE","maxLoops":2,"to":"x"},)"
      R"("maxCompletionPasses":10,"maxIterations":12,"mode":"fan-out","model":"","name":"Step",)"
      R"("provider":"codex","role":"","systemPrompt":"","temperature":null}]})");

  EXPECT_EQ(ok("get_flow", {{"id", flow["id"]}}), flow);
  EXPECT_EQ(refusal("get_flow", {{"id", "flow_missing"}}), "404 Flow not found");
}

TEST_F(FlowsTest, DeletedBuiltinsAreRememberedAndStayDeleted) {
  seed();
  EXPECT_EQ(ok("delete_flow", {{"id", "flow_claude"}}), nullptr);
  EXPECT_EQ(deleted_ids(), R"(["flow_claude"])");
  EXPECT_EQ(refusal("delete_flow", {{"id", "flow_claude"}}), "404 Flow not found");
  EXPECT_EQ(refusal("get_flow", {{"id", "flow_claude"}}), "404 Flow not found");
  // Seeding again must skip the remembered flow_claude without adding a second flow_codex.
  seed();
  EXPECT_EQ(count("flow_claude"), 0);
  EXPECT_EQ(count("flow_codex"), 1);

  // A user's own flow is deleted without being remembered, so the list still holds just the
  // built-in.
  const Json user = ok("create_flow", Json::parse(R"({"input":{"name":"u","steps":[
      {"provider":"codex"}]}})"));
  EXPECT_EQ(ok("delete_flow", {{"id", user["id"]}}), nullptr);
  EXPECT_EQ(deleted_ids(), R"(["flow_claude"])");
}

// Guards against a lost update: if two deletions read the same list and each wrote it back with
// its own id added, one id would vanish and its flow would return on the next seeding.
TEST_F(FlowsTest, ConcurrentDeletionsOfBuiltinsKeepEveryId) {
  seed();
  const auto builtins = dbt::texts(db(), "SELECT id FROM flows ORDER BY id");
  ASSERT_EQ(builtins.size(), 9u);
  // Each call lives on the heap, so its address stays the same while the vector grows and earlier
  // calls are still pending.
  std::vector<std::unique_ptr<testing::PendingCall>> calls;
  for (const auto& id : builtins) {
    calls.push_back(std::make_unique<testing::PendingCall>("delete_flow", Json{{"id", id}}));
    ASSERT_TRUE(dispatch_command(calls.back()->call, env));
  }
  // Waiting starts only after all nine calls are dispatched, which lets them overlap.
  for (auto& call : calls) EXPECT_TRUE(call->wait().ok);
  auto remembered = Json::parse(deleted_ids()).get<std::vector<std::string>>();
  // The deletions may finish in any order, so the remembered ids are sorted to match the ORDER BY
  // id above.
  std::ranges::sort(remembered);
  EXPECT_EQ(remembered, builtins);
  seed();
  EXPECT_EQ(dbt::integer(db(), "SELECT COUNT(*) FROM flows"), 0);
}

// The number 1 spoils the whole list, so even the valid "a" is discarded and the first deletion
// starts a new one. The second deletion then appends to it.
TEST_F(FlowsTest, RememberedIdsThatAreNotAListOfTextsAreReplaced) {
  seed();
  dbt::execute(db(), R"(INSERT INTO settings (key, value, updated_at)
                        VALUES ('deletedBuiltinFlowIds', '["a", 1]', 't'))");
  EXPECT_EQ(ok("delete_flow", {{"id", "flow_codex"}}), nullptr);
  EXPECT_EQ(deleted_ids(), R"(["flow_codex"])");
  EXPECT_EQ(ok("delete_flow", {{"id", "flow_ollama"}}), nullptr);
  EXPECT_EQ(deleted_ids(), R"(["flow_codex","flow_ollama"])");
}

// The list is written in the deletion's own transaction: when it cannot be written, the flow
// stays, rather than going unremembered for seeding to bring back.
TEST_F(FlowsTest, AFailedRememberingKeepsTheFlow) {
  seed();
  // Created after seeding, so the trigger meets only the write made by the deletion. Its message
  // comes back inside the 500 refusal.
  dbt::execute(db(),
               "CREATE TRIGGER refuse BEFORE INSERT ON settings "
               "BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END");
  EXPECT_EQ(refusal("delete_flow", {{"id", "flow_codex"}}),
            "500 Database error: settings are read-only");
  EXPECT_EQ(count("flow_codex"), 1);
}

TEST_F(FlowsTest, EditedBuiltinKeepsItsFlagAndCreationAndSurvivesSeeding) {
  seed();
  // A fixed marker in place of real times shows which stamps were rewritten, however quickly the
  // test runs.
  dbt::execute(db(), "UPDATE flows SET created_at = 'then', updated_at = 'then'");
  const Json edited = ok("update_flow", Json::parse(R"({"id":"flow_codex","input":{
      "name":"My Codex","description":"mine","steps":[{"provider":"codex","id":"s1"}]}})"));
  EXPECT_EQ(edited["isBuiltin"], true);
  EXPECT_EQ(edited["createdAt"], "then");
  EXPECT_NE(edited["updatedAt"], "then");
  EXPECT_EQ(edited["steps"][0]["id"], "s1");
  seed();
  // The edited flow comes through seeding unchanged, while the untouched flow_claude is written
  // anew and loses the "then" marker.
  EXPECT_EQ(ok("get_flow", {{"id", "flow_codex"}}), edited);
  EXPECT_NE(ok("get_flow", {{"id", "flow_claude"}})["createdAt"], "then");
}

}  // namespace
}  // namespace vorlik::commands
