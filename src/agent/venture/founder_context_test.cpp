/*
 * Pins the exact text of the founder context pack and gate hint, and the answers of the progress
 * check, against a fresh in-memory database and a scratch artifacts folder. Every test starts from
 * the venture "v1", adds the rows it needs with `execute` or `artifact`, and then calls `pack` or
 * the function under test. Rows and files have to be in place before that call, because the result
 * reflects what the database and the folder hold at that moment.
 */
#include "agent/venture/founder_context.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/utf8.hpp"
#include "db/open.hpp"
#include "db/test_support.hpp"
#include "services/artifacts_store.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::agent::orchestrator {
namespace {

// The `{}` takes the phase number. The closing newline counts, since two tests compare the whole
// pack with this text.
constexpr std::string_view kHeader =
    "# Founder context pack\nCurrent journey phase: {}\nUse this prior venture state without "
    "asking the founder to repeat it. Preserve distinctions between evidence, assumptions, and "
    "recommendations.\n";

class FounderContext : public ::testing::Test {
 protected:
  // A failed ASSERT here is fatal, so GoogleTest skips the test body and `db_` is not dereferenced
  // while null.
  void SetUp() override {
    auto opened = db::open_memory_database();
    ASSERT_TRUE(opened);
    db_ = *opened;
    execute("INSERT INTO projects (id, name, kind) VALUES ('v1', 'V', 'venture')");
  }

  void execute(const std::string& sql) { db::testing::execute(*db_, sql); }

  // An artifact row with its file written where the artifacts folder keeps it.
  void artifact(std::string_view id, std::string_view kind, std::string_view slug,
                std::string_view title, std::string_view content) {
    execute(
        fmt::format("INSERT INTO artifacts (id, project_id, kind, slug, title) VALUES "
                    "('{}', 'v1', '{}', '{}', '{}')",
                    id, kind, slug, title));
    // Taken from the same function the expected texts use for their "Source:" lines, so both sides
    // name the same path.
    const auto path = *services::artifact_path(root_, "v1", kind, slug);
    // An ofstream does not create missing folders; without this the write would fail silently.
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the content is on disk before a
    // pack reads it.
    std::ofstream(path) << content;
  }

  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. On failure the message is reported and the test goes on with an empty pack.
  std::string pack() {
    auto built = founder_context_pack(*db_, root_, "v1");
    EXPECT_TRUE(built) << built.error().message;
    return built.value_or("");
  }

  // Declared before `root_`, whose initializer reads it; members are built in declaration order.
  testing::ScratchDir scratch_;
  std::filesystem::path root_ = scratch_ / "designs";
  std::shared_ptr<db::Db> db_;
};

// Sections without content leave no heading behind. The test inserts no state row, so the count of
// 1 shows that building the pack creates it, at phase 0.
TEST_F(FounderContext, ANewVentureGetsItsStateAndAHeaderOnly) {
  EXPECT_EQ(pack(), fmt::format(kHeader, 0));
  EXPECT_EQ(db::testing::integer(*db_, "SELECT count(*) FROM venture_state"), 1);
}

TEST_F(FounderContext, ShowsTheVentureMemoryInItsSections) {
  artifact("art_idea", "brief", "idea-brief", "Idea Brief", "\n  Route planning for vans.  \n");
  artifact("art_icp", "memo", "icp-recommendation", "ICP", "gone");
  // Only the file goes; the row and the `icp` slot stay, so the pack has to print a "[file missing
  // at …]" note in place of the content.
  std::filesystem::remove(*services::artifact_path(root_, "v1", "memo", "icp-recommendation"));
  artifact("art_prd", "prd", "product-requirements-document", "PRD", "not shown");
  // What must stay out matters as much as what appears: the linked PRD has no section at phase 2,
  // and the validated assumption is absent although its risk rank of 9 is the highest. Evidence is
  // ordered by confidence before age, so the low row comes last despite being the newest.
  execute(R"(INSERT INTO venture_state (project_id, current_phase, idea_brief, icp, prd)
             VALUES ('v1', 2, 'art_idea', 'art_icp', 'art_prd');
           INSERT INTO assumptions (id, project_id, statement, status, risk_rank) VALUES
             ('a1', 'v1', 'Vans idle', 'untested', 2), ('a2', 'v1', 'Fleets pay', 'testing', 5),
             ('a3', 'v1', 'Known', 'validated', 9);
           INSERT INTO evidence (id, project_id, claim, source_type, source, date, confidence,
                                 relevance, created_at) VALUES
             ('e1', 'v1', 'Old high', 'web', 'site', NULL, 'high', 'r1', '2026-01-01'),
             ('e2', 'v1', 'New low', 'web', 'site', '2026-02-01', 'low', 'r2', '2026-01-03'),
             ('e3', 'v1', 'Medium', 'interview', 'call', NULL, 'medium', '', '2026-01-02');
           INSERT INTO venture_documents (id, project_id, title, path, doc_type) VALUES
             ('d1', 'v1', 'Notes', '/docs/notes.md', 'notes');)");
  const std::string idea = services::artifact_path(root_, "v1", "brief", "idea-brief")->string();
  const std::string icp =
      services::artifact_path(root_, "v1", "memo", "icp-recommendation")->string();
  EXPECT_EQ(pack(), fmt::format(kHeader, 2) +
                        "\n# Canonical artifacts\n"
                        "\n## Idea brief: Idea Brief\nSource: " +
                        idea +
                        "\nRoute planning for vans.\n"
                        "\n## ICP: ICP\nSource: " +
                        icp + "\n[file missing at " + icp +
                        "]\n"
                        "\n\n# Open assumptions\n"
                        "- [risk 5 / testing] Fleets pay\n- [risk 2 / untested] Vans idle"
                        "\n\n# Evidence ledger\n"
                        "- [high] Old high — source: site; relevance: r1\n"
                        "- [medium] Medium — source: call; relevance: \n"
                        "- [low] New low — source: site (2026-02-01); relevance: r2"
                        "\n\n# Venture documents\nRead these files with your normal file tools "
                        "when their contents matter:\n- Notes [notes] — /docs/notes.md");
}

// Rows i = 0 to 29 become claims c01 to c30 with a later day each, ten per confidence level: c01,
// c04 … c28 are high, c02 … c29 low, c03 … c30 medium. Twenty-four places therefore hold all ten
// highs, all ten mediums and the four newest lows. Sorting the level names alphabetically would
// put low before medium, which the check on `claims[10]` rules out.
TEST_F(FounderContext, TheLedgerKeepsTheStrongestTwentyFour) {
  for (int i = 0; i < 30; ++i) {
    execute(
        fmt::format("INSERT INTO evidence (id, project_id, claim, source_type, source, "
                    "confidence, created_at) VALUES ('e{0}', 'v1', 'c{0:02}', 'web', 's', '{1}', "
                    "'2026-01-{0:02}')",
                    i + 1, i % 3 == 0 ? "high" : (i % 3 == 1 ? "low" : "medium")));
  }
  const std::string built = pack();
  // 18 is the length of the heading with its newline, so the search starts at the first row.
  const std::string ledger = built.substr(built.find("# Evidence ledger\n") + 18);
  std::vector<std::string> claims;
  // Each row reads "- [high] c28 — …": the match begins at the bracket, the claim two characters
  // later, and claims are always three characters long.
  for (std::size_t at = 0; (at = ledger.find("] c", at)) != std::string::npos; at += 3)
    claims.push_back(ledger.substr(at + 2, 3));
  ASSERT_EQ(claims.size(), 24u);
  EXPECT_EQ(claims.front(), "c28");  // the newest high
  EXPECT_EQ(claims[9], "c01");       // the oldest high
  EXPECT_EQ(claims[10], "c30");      // then the newest medium
  EXPECT_EQ(claims[19], "c03");      // the oldest medium
  EXPECT_EQ(claims[20], "c29");      // then the newest lows
}

// The brief alone exceeds the bound, so the cut falls inside it and the sections after it are not
// reached.
TEST_F(FounderContext, APackStopsAtItsCharacterBound) {
  artifact("art_idea", "brief", "idea-brief", "Idea", std::string(60'000, 'x'));
  execute(R"(INSERT INTO venture_state (project_id, idea_brief) VALUES ('v1', 'art_idea');
           INSERT INTO assumptions (id, project_id, statement) VALUES ('a1', 'v1', 'Open');)");
  const std::string built = pack();
  EXPECT_EQ(count_scalars(built), 45'000u);
  EXPECT_EQ(built.find("# Open assumptions"), std::string::npos);
}

TEST_F(FounderContext, TheGateHintQuotesThePhaseCriterion) {
  const std::string tail =
      " When the founder asks for a gate review or checkpoint, write your plain-language brief";
  const std::string phase8 = gate_hint(8, false);
  EXPECT_TRUE(phase8.starts_with(
      "Journey phase 8 gate criterion: Choose Build only when evidence supports the scoped MVP; "
      "otherwise Validate more, Pivot, or Kill. The phase exit artifacts are not complete at turn "
      "start."))
      << phase8;
  EXPECT_NE(phase8.find("." + tail), std::string::npos);
  EXPECT_TRUE(phase8.ends_with("so keep your readable brief above it."));
  // "12" is one character longer than "8", so offsets 24 and 23 point at the same place in both
  // hints: phase 12 gets the wording of phase 8.
  EXPECT_EQ(gate_hint(12, false).substr(24), phase8.substr(23));
  EXPECT_NE(gate_hint(0, true).find("work. The phase exit artifacts are present."),
            std::string::npos);
}

TEST_F(FounderContext, ProgressCountsCompletedExperimentsInPhaseFive) {
  execute("INSERT INTO venture_state (project_id, current_phase) VALUES ('v1', 5)");
  // Read once and reused for both calls, so the changed answer can only come from the experiments
  // table.
  const auto state = *db::ensure_venture_state(*db_, "v1");
  EXPECT_FALSE(count_venture_progress(*db_, state));
  execute(
      "INSERT INTO experiments (id, project_id, status, decided_threshold) VALUES "
      "('x1', 'v1', 'completed', 't')");
  EXPECT_TRUE(count_venture_progress(*db_, state));
}

TEST_F(FounderContext, AFounderRunGetsPackGateAndSpecialists) {
  std::string extra = "Workspace";
  ASSERT_TRUE(append_founder_context(extra, *db_, root_, "v1", {"icp-agent", "gtm-agent"}));
  EXPECT_TRUE(extra.starts_with("Workspace\n\n# Founder context pack\n"));
  // The pack's own final newline plus the blank-line separator give three newlines here.
  EXPECT_NE(extra.find("recommendations.\n\n\n# Gate awareness\nJourney phase 0 gate criterion: "),
            std::string::npos);
  EXPECT_TRUE(extra.ends_with(
      "\n\nThis turn also spans these specialist perspectives: icp-agent, gtm-agent. Use "
      "spawn_agent for them when available and synthesize their evidence without hiding "
      "disagreement."));
}

}  // namespace
}  // namespace vorlik::agent::orchestrator
