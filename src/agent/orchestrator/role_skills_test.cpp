/*
 * Checks the skill tables through their public functions, and the text of the skill block against
 * a scratch library. The first case needs no files, since ids and folders come from the tables
 * alone. The second writes skill files with awkward descriptions and compares the complete block,
 * once in the API form and once in the form for command-line agents.
 */
#include "agent/orchestrator/role_skills.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/orchestrator/role_texts.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::agent::orchestrator {
namespace {

namespace fs = std::filesystem;

// Creates the folders on the way; the temporary stream closes with the statement, so the file can
// be read straight afterwards. Binary mode keeps the carriage return one case relies on.
void write_skill(const fs::path& roles, std::string_view id, std::string_view text) {
  fs::create_directories(roles / "skills" / id);
  std::ofstream(roles / "skills" / id / "SKILL.md", std::ios::binary) << text;
}

TEST(RoleSkills, IdsAndFoldersFollowTheRolesOrder) {
  // Need not exist: nothing in this case reads below it.
  const fs::path roles = "/opt/roles";
  EXPECT_EQ(std::vector<std::string_view>(role_skill_ids("planner").begin(),
                                          role_skill_ids("planner").end()),
            (std::vector<std::string_view>{"plan-step-authoring", "blast-radius-analysis",
                                           "edge-case-catalog", "risk-and-rollback"}));
  EXPECT_EQ(role_skill_dirs("assistant", roles),
            (std::vector<fs::path>{"/opt/roles/skills/artifact-authoring",
                                   "/opt/roles/skills/rich-visual-artifacts"}));
  // An empty id, one with the wrong case, and founder-router, which has no row in the skill table:
  // all three take the same path to an empty result.
  for (const auto* other : {"", "Coder", "founder-router"}) {
    EXPECT_TRUE(role_skill_ids(other).empty()) << other;
    EXPECT_TRUE(role_skill_dirs(other, roles).empty()) << other;
    EXPECT_EQ(skill_library_section(other, true, roles), "") << other;
  }
}

TEST(RoleSkills, SectionListsEachSkillWithItsDescription) {
  vorlik::testing::ScratchDir scratch;
  const fs::path roles = scratch / "roles";
  // Blanks around the description go; a later line of the same key is ignored; a file without
  // the line, and a missing file, give an empty description.
  write_skill(roles, "evidence-discipline",
              "---\nname: x\ndescription: \t Cite what you saw.  \r\ndescription: later\n---\n");
  // The blank before the key means the line does not begin with it, so this file counts as having
  // no description.
  write_skill(roles, "validation-test-design", "# No front matter\n description: indented\n");

  // This role lists exactly the two skills written above, so the block shows one found and one
  // empty description.
  const std::string api = skill_library_section("outreach-agent", true, roles);
  EXPECT_EQ(api, fmt::format("<role_skills>\n{}\n\n"
                             "- evidence-discipline — Cite what you saw.\n"
                             "- validation-test-design — \n"
                             "</role_skills>",
                             skill_intro(true)));

  const fs::path skills = roles / "skills";
  // The second skill of this role was never written. It still appears with its path, because the
  // path is built from the id and not from what is on disk.
  EXPECT_EQ(skill_library_section("customer-pain-agent", false, roles),
            fmt::format("<role_skills>\n{}\n\n"
                        "- evidence-discipline — Cite what you saw.\n  Read: {}\n"
                        "- customer-pain-evidence — \n  Read: {}\n"
                        "</role_skills>",
                        skill_intro(false), (skills / "evidence-discipline/SKILL.md").string(),
                        (skills / "customer-pain-evidence/SKILL.md").string()));
}

}  // namespace
}  // namespace vorlik::agent::orchestrator
