/*
 * Runs the agent commands by name against a test database and compares their JSON answers and
 * refusal texts. The tests that need built-in agents call seed() first; the others start without
 * it. Direct SQL is used where a command could not set up or show the state.
 */
#include "commands/agents.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "commands/thread_test_support.hpp"
#include "services/seed.hpp"

namespace vorlik::commands {
namespace {

namespace dbt = db::testing;

class AgentsTest : public testing::ThreadCommandTest {
 protected:
  // Dropping the stored hash makes a repeated call seed again rather than stop at an unchanged
  // hash, which the last test relies on.
  void seed() {
    dbt::execute(db(), "DELETE FROM settings WHERE key = 'seedHash'");
    ASSERT_TRUE(services::seed_builtins(db(), settings::EffectiveSettings{}));
  }
  // Wraps the record under the key "input", where the command expects it.
  Json create(const std::string& input) {
    return ok("create_agent", Json{{"input", Json::parse(input)}});
  }
};

TEST_F(AgentsTest, CreatesWithDefaultsAndAnswersTheRecordInItsOrder) {
  // The unknown key "extra" must be ignored, not refused and not echoed.
  const Json agent = create(R"({"name":"Solo","provider":"ollama","model":"m","extra":1})");
  const std::string id = agent["id"];
  EXPECT_TRUE(std::regex_match(id, std::regex("agent_[0-9a-f-]{36}"))) << id;
  Json expected = Json::parse(R"({"id":"","name":"Solo","provider":"ollama","model":"m",
      "effort":null,"role":"","systemPrompt":"","maxIterations":12,"temperature":null,
      "isBuiltin":false,"createdAt":"","updatedAt":""})");
  // The id and the creation time differ on each run, so they are copied from the answer. The
  // update time is also expected to equal the creation time, as a new row has not been edited.
  expected["id"] = id;
  expected["createdAt"] = agent["createdAt"];
  expected["updatedAt"] = agent["createdAt"];
  // Comparing the dumped text makes the order of the keys count, not just their values.
  EXPECT_EQ(agent.dump(), expected.dump());
  EXPECT_EQ(ok("get_agent", {{"id", id}}), agent);
  EXPECT_EQ(refusal("get_agent", {{"id", "agent_missing"}}), "404 Agent not found");

  const Json full = create(R"({"name":"Full","provider":"codex","model":"gpt","effort":"xhigh",
      "role":"reviewer","systemPrompt":"Be strict","maxIterations":7,"temperature":0.3})");
  EXPECT_EQ(full["effort"], "xhigh");
  EXPECT_EQ(full["role"], "reviewer");
  EXPECT_EQ(full["systemPrompt"], "Be strict");
  EXPECT_EQ(full["maxIterations"], 7);
  EXPECT_EQ(full["temperature"], 0.3);
}

TEST_F(AgentsTest, ListsBuiltInsFirstThenNamesInByteOrder) {
  seed();
  create(R"({"name":"alpha","provider":"claude","model":"m"})");
  create(R"({"name":"Zeta","provider":"claude","model":"m"})");
  const Json agents = ok("list_agents", Json::object());
  // 29 built-in agents at indexes 0 to 28, plus the two created above.
  ASSERT_EQ(agents.size(), 31u);
  EXPECT_EQ(agents[0]["isBuiltin"], true);
  EXPECT_EQ(agents[28]["isBuiltin"], true);
  // In byte order an upper-case Z (0x5A) comes before a lower-case a (0x61), so Zeta precedes
  // alpha although it was created later.
  EXPECT_EQ(agents[29]["name"], "Zeta");
  EXPECT_EQ(agents[30]["name"], "alpha");
}

TEST_F(AgentsTest, BuiltinsCannotBeDeletedAndUserTemplatesGoOnce) {
  seed();
  EXPECT_EQ(refusal("delete_agent", {{"id", "agent_coder"}}),
            "400 Built-in agents cannot be deleted");
  // The refusal must leave the row in place.
  EXPECT_EQ(dbt::integer(db(), "SELECT COUNT(*) FROM agents WHERE id = 'agent_coder'"), 1);

  const Json user = create(R"({"name":"Mine","provider":"claude","model":"m"})");
  EXPECT_EQ(ok("delete_agent", {{"id", user["id"]}}), nullptr);
  EXPECT_EQ(refusal("delete_agent", {{"id", user["id"]}}), "404 Agent not found");
}

TEST_F(AgentsTest, EditedBuiltinKeepsItsFlagAndCreationAndSurvivesSeeding) {
  seed();
  // A marker no clock would write, so any later change of a time stamp shows.
  dbt::execute(db(), "UPDATE agents SET created_at = 'then', updated_at = 'then'");
  const Json edited = ok("update_agent", Json::parse(R"({"id":"agent_coder","input":{
      "name":"My Coder","provider":"claude","model":"opus","effort":"max","role":"coder",
      "temperature":1}})"));
  EXPECT_EQ(edited["isBuiltin"], true);
  EXPECT_EQ(edited["createdAt"], "then");
  EXPECT_NE(edited["updatedAt"], "then");
  EXPECT_EQ(edited["provider"], "claude");
  EXPECT_EQ(edited["effort"], "max");
  // The edit left maxIterations out, so the default applies.
  EXPECT_EQ(edited["maxIterations"], 12);
  seed();
  EXPECT_EQ(ok("get_agent", {{"id", "agent_coder"}}), edited);
  // An untouched built-in is written anew by the second seeding and loses the marker, which proves
  // that the seeding ran and that the edited agent was spared.
  EXPECT_NE(ok("get_agent", {{"id", "agent_planner"}})["createdAt"], "then");
}

}  // namespace
}  // namespace vorlik::commands
