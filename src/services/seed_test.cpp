/*
 * Runs seed_builtins on an in-memory database and inspects the rows it leaves: the full first
 * seeding, an unchanged second call, a new default model, an emptied agents table and a failure
 * halfway. Between calls the tests change rows with plain SQL to stand for edits and deletions by
 * the user. The numbers 29 and 9 follow from the role catalogue and the list of flows, so they
 * must be raised when either grows.
 */
#include "services/seed.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "db/open.hpp"
#include "db/repos/flows.hpp"
#include "db/test_support.hpp"
#include "settings/settings_store.hpp"

namespace vorlik::services {
namespace {

using records::ProviderKind;

namespace dbt = db::testing;

// A different letter for each provider shows which provider's model a row received. Changing
// claude's alone is enough to change the hash.
settings::EffectiveSettings models(std::string claude = "C") {
  settings::EffectiveSettings settings;
  settings.providers[ProviderKind::claude].model = std::move(claude);
  settings.providers[ProviderKind::ollama].model = "O";
  settings.providers[ProviderKind::codex].model = "X";
  return settings;
}

// GoogleTest builds a new fixture for each test, so each starts with its own database and no
// stored hash.
class Seeding : public ::testing::Test {
 protected:
  std::shared_ptr<db::Db> db = db::open_memory_database().value();

  // One line per agent, flow and setting with its times, so a row written again can show even if
  // its content is the same. The sorting makes two snapshots comparable as a whole.
  std::vector<std::string> stamps() {
    return dbt::texts(*db,
                      "SELECT id || ' ' || created_at || ' ' || updated_at FROM agents "
                      "UNION ALL SELECT id || ' ' || created_at || ' ' || updated_at FROM flows "
                      "UNION ALL SELECT key || ' ' || updated_at FROM settings ORDER BY 1");
  }
  // Any number of rows other than one comes back as text such as "<0 rows>", so the comparison
  // fails with the reason in its message.
  std::string one_text(const std::string& sql) {
    const auto rows = dbt::texts(*db, sql);
    return rows.size() == 1 ? rows[0] : "<" + std::to_string(rows.size()) + " rows>";
  }
};

TEST_F(Seeding, FreshDatabaseGetsEveryBuiltinWithItsCanonicalDefinition) {
  ASSERT_TRUE(seed_builtins(*db, models()));
  EXPECT_EQ(dbt::integer(*db, "SELECT COUNT(*) FROM agents WHERE is_builtin = 1"), 29);
  EXPECT_EQ(dbt::integer(*db, "SELECT COUNT(*) FROM flows WHERE is_builtin = 1"), 9);
  EXPECT_TRUE(std::regex_match(settings::get_setting_string(*db, "seedHash").value().value(),
                               std::regex("[0-9a-f]{64}")));

  const std::string review_gate =
      "This step gates a review loop. After your review, finish with a single standalone final "
      "line: write exactly `APPROVE` when the change is correct, complete, and safe to keep "
      "as-is, or `REVISE` followed by a numbered list of the specific fixes the implementer must "
      "make. The flow loops back to the implementer until you APPROVE.";
  ASSERT_EQ(review_gate.size(), 326u);
  // Compares the stored text exactly, which fixes the order of the keys, the nulls written out for
  // unset values, and defaults such as maxCompletionPasses 10. C, O and X show that each step took
  // the model of its own provider.
  EXPECT_EQ(
      one_text("SELECT definition FROM flows WHERE id = 'flow_plan_execute_review'"),
      R"({"steps":[{"branches":[],"effort":"high","fast":false,"id":"s_plan","loop":null,)"
      R"("maxCompletionPasses":10,"maxIterations":18,"mode":"single","model":"C","name":"Planner",)"
      R"("provider":"claude","role":"planner","systemPrompt":"","temperature":null},)"
      R"({"branches":[],"effort":"high","fast":false,"id":"s_exec","loop":null,)"
      R"("maxCompletionPasses":10,"maxIterations":14,"mode":"single","model":"O","name":"Coder",)"
      R"("provider":"ollama","role":"coder","systemPrompt":"","temperature":null},)"
      R"({"branches":[],"effort":"high","fast":false,"id":"s_review",)"
      R"("loop":{"approveWhen":"APPROVE","maxLoops":2,"to":"s_exec"},"maxCompletionPasses":10,)"
      R"("maxIterations":10,"mode":"single","model":"X","name":"Reviewer","provider":"codex",)"
      R"("role":"reviewer","systemPrompt":")" +
          review_gate + R"(","temperature":null}]})");

  const std::string independence =
      "Run each specialist on its own so their findings stay independent — keep any "
      "disagreements between them instead of smoothing them over. Vorlik saves each one's "
      "write-up and evidence for you automatically.";
  // size() counts bytes, so the long dash in this prompt counts as three in UTF-8.
  ASSERT_EQ(independence.size(), 206u);
  const auto flows = db::list_flow_rows(*db).value();
  const auto phase3 = std::ranges::find(flows, "flow_founder_phase_3", &db::Flow::id);
  ASSERT_NE(phase3, flows.end());
  EXPECT_EQ(phase3->name, "Founder Phase 3 — Market & Pain");
  ASSERT_EQ(phase3->steps.size(), 1u);
  const db::FlowStep& fan = phase3->steps[0];
  EXPECT_EQ(fan.mode, "fan-out");
  // Effort and role are unset on the parent because they belong to the branches.
  EXPECT_EQ(fan.effort, std::nullopt);
  EXPECT_EQ(fan.role, "");
  EXPECT_EQ(fan.system_prompt, independence);
  ASSERT_EQ(fan.branches.size(), 3u);
  EXPECT_EQ(fan.branches[2].role, "customer-pain-agent");
  EXPECT_EQ(fan.branches[2].mode, "single");

  const auto coder = db::get_agent_row(*db, "agent_coder").value().value();
  EXPECT_EQ(coder.provider, records::ProviderKind::ollama);
  EXPECT_EQ(coder.model, "O");
  EXPECT_EQ(coder.temperature, 0.1);
  EXPECT_EQ(coder.max_iterations, 14);
  const auto reviewer = db::get_agent_row(*db, "agent_reviewer").value().value();
  EXPECT_EQ(reviewer.system_prompt, review_gate);
  EXPECT_EQ(db::get_agent_row(*db, "agent_investor-narrative-agent").value()->name,
            "Investor Narrative Agent");
  // An id that was never seeded gives a successful result holding an empty optional, not an error.
  EXPECT_EQ(db::get_agent_row(*db, "agent_assistant").value(), std::nullopt);
}

TEST_F(Seeding, UnchangedStartWritesNothing) {
  ASSERT_TRUE(seed_builtins(*db, models()));
  // The snapshot includes the seedHash row, so storing the same hash again would count as a write
  // too.
  const auto before = stamps();
  ASSERT_TRUE(seed_builtins(*db, models()));
  EXPECT_EQ(stamps(), before);
}

TEST_F(Seeding, NewDefaultModelReplacesOnlyUneditedBuiltins) {
  ASSERT_TRUE(seed_builtins(*db, models("C1")));
  // Setting updated_at is what protects the row; a new prompt alone would leave it looking
  // unedited. The same holds for the flow below.
  dbt::execute(*db,
               "UPDATE agents SET system_prompt = 'mine', updated_at = '2099-01-01T00:00:00.000Z' "
               "WHERE id = 'agent_heavy-planner'");
  dbt::execute(*db,
               "UPDATE flows SET name = 'My Claude', updated_at = '2099-01-01T00:00:00.000Z' "
               "WHERE id = 'flow_claude'");
  // A deletion by the user has two parts: the row is gone and its id is listed in
  // deletedBuiltinFlowIds. Without the list the next pass would insert the flow again.
  dbt::execute(*db, "DELETE FROM flows WHERE id = 'flow_codex'");
  ASSERT_TRUE(settings::upsert_setting(*db, "deletedBuiltinFlowIds", json::array({"flow_codex"})));
  const std::string old_planner =
      one_text("SELECT updated_at FROM agents WHERE id = 'agent_planner'");

  ASSERT_TRUE(seed_builtins(*db, models("C2")));
  const auto planner = db::get_agent_row(*db, "agent_planner").value().value();
  EXPECT_EQ(planner.model, "C2");
  // Not strictly greater, since both seedings may fall within the same time stamp. Texts in this
  // format sort in order of time.
  EXPECT_GE(planner.updated_at, old_planner);
  const auto edited = db::get_agent_row(*db, "agent_heavy-planner").value().value();
  EXPECT_EQ(edited.system_prompt, "mine");
  // The edited agent keeps its old model as well: rows are replaced whole or not at all, never
  // merged field by field.
  EXPECT_EQ(edited.model, "C1");
  EXPECT_EQ(one_text("SELECT name FROM flows WHERE id = 'flow_claude'"), "My Claude");
  EXPECT_EQ(dbt::integer(*db, "SELECT COUNT(*) FROM flows WHERE id = 'flow_codex'"), 0);
  EXPECT_EQ(dbt::integer(*db, "SELECT COUNT(*) FROM agents"), 29);
  // Nine built-in flows less the deleted one; the edited flow still counts.
  EXPECT_EQ(dbt::integer(*db, "SELECT COUNT(*) FROM flows"), 8);
}

TEST_F(Seeding, EmptiedAgentsTableIsRefilledDespiteTheSameHash) {
  ASSERT_TRUE(seed_builtins(*db, models()));
  // The hash stays stored, so only the count of agents takes the next call past its early return.
  dbt::execute(*db, "DELETE FROM agents");
  ASSERT_TRUE(seed_builtins(*db, models()));
  EXPECT_EQ(dbt::integer(*db, "SELECT COUNT(*) FROM agents"), 29);
  // The flows went through the same pass and are still nine, replaced and not doubled.
  EXPECT_EQ(dbt::integer(*db, "SELECT COUNT(*) FROM flows"), 9);
}

TEST_F(Seeding, FailedStepLeavesTheHashSoTheNextStartRepeats) {
  // Agents are seeded before flows, so refusing inserts into flows makes the pass fail between the
  // two.
  dbt::execute(*db,
               "CREATE TRIGGER refuse BEFORE INSERT ON flows "
               "BEGIN SELECT RAISE(ABORT, 'flows are read-only'); END");
  const auto failed = seed_builtins(*db, models());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (AppError{500, "Database error: flows are read-only"}));
  // The hash was not stored, yet the agents inserted before the failure remain, as no transaction
  // covers both.
  EXPECT_EQ(settings::get_setting(*db, "seedHash").value(), std::nullopt);
  EXPECT_EQ(dbt::integer(*db, "SELECT COUNT(*) FROM agents"), 29);

  dbt::execute(*db, "DROP TRIGGER refuse");
  // With no hash to match, the whole pass runs again and this time reaches the flows.
  ASSERT_TRUE(seed_builtins(*db, models()));
  EXPECT_EQ(dbt::integer(*db, "SELECT COUNT(*) FROM flows"), 9);
}

}  // namespace
}  // namespace vorlik::services
