/*
 * Exercises the agent and flow tables and the remembered flow deletions, each test on its own
 * fresh in-memory database. The typed insert functions write normal rows; raw SQL or plain setting
 * text then plants values of the wrong kind, to show that reading falls back to an empty value
 * rather than failing. A value the table itself refuses is shown as an error from the insert.
 */
#include <gtest/gtest.h>

#include <regex>

#include "db/open.hpp"
#include "db/repos/agents.hpp"
#include "db/repos/flows.hpp"
#include "db/repos/settings.hpp"
#include "db/test_support.hpp"

namespace vorlik::db {
namespace {

using records::ProviderKind;

// Fields not named here keep their defaults, such as max_iterations 12 and no effort.
NewAgent template_named(std::string name, ProviderKind provider = ProviderKind::claude) {
  return NewAgent{.name = std::move(name), .provider = provider, .model = "m"};
}

TEST(AgentsRepository, InsertsListsAndFinds) {
  auto db = open_memory_database().value();
  const Agent user = insert_agent_row(*db, template_named("alpha"), std::nullopt, false).value();
  EXPECT_TRUE(std::regex_match(user.id, std::regex("agent_[0-9a-f-]{36}"))) << user.id;
  EXPECT_EQ(user.created_at, user.updated_at);
  EXPECT_EQ(user.effort, std::nullopt);
  ASSERT_TRUE(insert_agent_row(*db, template_named("Zeta"), std::nullopt, false));
  // Named to sort last, so finding it at index 0 shows that the built-in flag outranks the name.
  NewAgent builtin = template_named("zzz", ProviderKind::ollama);
  builtin.effort = records::EffortLevel::high;
  builtin.temperature = 0.1;
  ASSERT_TRUE(insert_agent_row(*db, builtin, "agent_coder", true));

  const auto agents = list_agent_rows(*db).value();
  ASSERT_EQ(agents.size(), 3u);
  EXPECT_EQ(agents[0].id, "agent_coder");
  EXPECT_EQ(agents[0].effort, records::EffortLevel::high);
  EXPECT_EQ(agents[0].temperature, 0.1);
  EXPECT_TRUE(agents[0].is_builtin);
  // Byte order puts 'Z' (0x5A) before 'a' (0x61).
  EXPECT_EQ(agents[1].name, "Zeta");
  EXPECT_EQ(agents[2].name, "alpha");

  EXPECT_EQ(get_agent_row(*db, user.id).value()->name, "alpha");
  EXPECT_EQ(get_agent_row(*db, "agent_missing").value(), std::nullopt);
}

TEST(AgentsRepository, StoredValuesOutsideTheirSetsAreHandled) {
  auto db = open_memory_database().value();
  // The enum has this provider but the table does not accept it, so the error comes from the
  // database, and the empty list shows that no row was left.
  const auto refused = insert_agent_row(*db, template_named("x", ProviderKind::openai), {}, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 500);
  EXPECT_TRUE(refused.error().message.starts_with("Database error: ")) << refused.error().message;
  EXPECT_TRUE(list_agent_rows(*db).value().empty());

  ASSERT_TRUE(insert_agent_row(*db, template_named("x"), "agent_x", false));
  testing::execute(*db, "UPDATE agents SET effort = 'extreme'");
  EXPECT_EQ(get_agent_row(*db, "agent_x").value()->effort, std::nullopt);
}

TEST(FlowsRepository, StoresGeneratedIdsThatReadBackTheSame) {
  auto db = open_memory_database().value();
  FlowStep step;
  // No id is set, so the insert has to make one; its prefix carries the step's index, here 0.
  step.provider = ProviderKind::ollama;
  const Flow stored =
      insert_flow_row(*db, NewFlow{.name = "b", .steps = {step}}, std::nullopt, false).value();
  EXPECT_TRUE(std::regex_match(stored.id, std::regex("flow_[0-9a-f-]{36}")));
  ASSERT_EQ(stored.steps.size(), 1u);
  EXPECT_TRUE(stored.steps[0].id.starts_with("step_0_"));
  ASSERT_TRUE(insert_flow_row(*db, NewFlow{.name = "a"}, "flow_claude", true));

  const auto flows = list_flow_rows(*db).value();
  ASSERT_EQ(flows.size(), 2u);
  EXPECT_EQ(flows[0].id, "flow_claude");
  EXPECT_TRUE(flows[0].steps.empty());
  // A read must return the stored step id, not generate a fresh one.
  EXPECT_EQ(flows[1].steps[0].id, stored.steps[0].id);
  EXPECT_EQ(get_flow_row(*db, stored.id).value()->name, "b");
  EXPECT_FALSE(get_flow_row(*db, "flow_missing").value().has_value());

  // `steps` as an object reads as no steps, and the list call still succeeds.
  testing::execute(*db, "UPDATE flows SET definition = '{\"steps\":{}}' WHERE id = 'flow_claude'");
  EXPECT_TRUE(list_flow_rows(*db).value()[0].steps.empty());
}

TEST(FlowsRepository, RememberedDeletionsMustBeAnArrayOfStrings) {
  auto db = open_memory_database().value();
  EXPECT_TRUE(load_deleted_builtin_flow_ids(*db).value().empty());
  // The mixed array counts as unusable as a whole: "a" is not kept although it is a string.
  for (const char* stored : {"5", R"(["a",1])", "{}"}) {
    ASSERT_TRUE(upsert_setting_text(*db, "deletedBuiltinFlowIds", stored));
    EXPECT_TRUE(load_deleted_builtin_flow_ids(*db).value().empty()) << stored;
  }
  ASSERT_TRUE(upsert_setting_text(*db, "deletedBuiltinFlowIds", R"(["a","b"])"));
  EXPECT_EQ(load_deleted_builtin_flow_ids(*db).value(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace vorlik::db
