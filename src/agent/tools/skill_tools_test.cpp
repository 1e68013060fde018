/*
 * Lays out role and project skills in a scratch folder and checks the exact text that listing and
 * reading them returns. SkillFixture writes the SKILL.md files and passes the same repository and
 * role folders to both calls. Since each call searches the disk afresh, a test can add skills
 * between calls and see them in the next reply. The tests cover precedence between sources, front
 * matter edge cases, name matching and links.
 */
#include "agent/tools/skill_tools.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/tools/tool_test_support.hpp"

namespace vorlik::agent::tools {
namespace {

namespace fs = std::filesystem;
using testing::write_text;

struct SkillFixture {
  // Must stay the first member: repo and role are built from it, and members are initialised in
  // order of declaration.
  vorlik::testing::ScratchDir scratch;
  fs::path repo = scratch / "repo";
  fs::path role = scratch / "roles/skills";
  std::vector<fs::path> role_dirs;

  SkillFixture() { fs::create_directories(repo); }

  // Registers the skill's own folder and not its parent, as find_skills opens each role directory
  // as one skill.
  void role_skill(const std::string& folder, std::string_view text) {
    write_text(role / folder / "SKILL.md", text);
    role_dirs.push_back(role / folder);
  }
  void project_skill(std::string_view tool, const std::string& folder, std::string_view text) {
    write_text(repo / tool / "skills" / folder / "SKILL.md", text);
  }
  std::string list() { return exec_list_skills(repo, role_dirs); }
  std::string read(const std::string& name) {
    return exec_read_skill(repo, role_dirs, {{"name", name}});
  }
};

TEST(SkillTools, OneLinePerNameRoleFirstThenClaudeThenCodex) {
  SkillFixture f;
  EXPECT_EQ(f.list(), "(no skills found)");
  EXPECT_EQ(f.read("pdf"), "Error: no skill named \"pdf\". Available: (none)");
  f.role_skill("pdf", "---\nname: pdf\ndescription: Role PDF\n---\nrole body");
  f.project_skill(".claude", "pdf", "---\nname: pdf\ndescription: Claude PDF\n---\n");
  f.project_skill(".codex", "pdf", "---\nname: pdf\ndescription: Codex PDF\n---\n");
  f.project_skill(".claude", "docs", "---\nname: docs\ndescription: Claude docs\n---\n");
  f.project_skill(".codex", "docs", "---\nname: docs\ndescription: Codex docs\n---\n");
  f.project_skill(".codex", "Plain", "no front matter");
  // An opening "---\r\n" is not taken as front matter, so the name comes from the folder, crlf,
  // and not from the name line.
  f.project_skill(".codex", "crlf", "---\r\nname: other\r\n---\r\n");
  // The blank name is passed over for the next one, whose quotes are kept, and ">" is taken
  // literally as the description.
  f.project_skill(".codex", "quoted", "---\nname:   \ndescription: >\nname: \"q\"\n---\n");
  write_text(f.repo / ".claude/skills/stray.md", "a file, not a skill");
  // Byte order decides: the quote (0x22) comes before P, and capitals come before small letters.
  EXPECT_EQ(f.list(),
            "\"q\" [project] — >\n"
            "Plain [project] — (no description)\n"
            "crlf [project] — (no description)\n"
            "docs [project] — Claude docs\n"
            "pdf [role] — Role PDF");
}

TEST(SkillTools, ReadSkillMatchesExactlyThenIgnoringCaseAndListsOtherFiles) {
  SkillFixture f;
  f.role_skill("pdf", "---\nname: pdf\n---\nuse pdftotext");
  write_text(f.role / "pdf/extract.sh", "");
  f.project_skill(".claude", "only", "---\nname: only\n---\nbody");
  const std::string folder = (f.role / "pdf").string();
  EXPECT_EQ(f.read("PDF"), "Skill folder: " + folder +
                               "\nOther files (read with bash, e.g. `cat '" + folder +
                               "/<file>'`): extract.sh\n\n---\nname: pdf\n---\nuse pdftotext");
  EXPECT_EQ(f.read("only"), "Skill folder: " + (f.repo / ".claude/skills/only").string() +
                                "\n\n---\nname: only\n---\nbody");
  EXPECT_EQ(f.read("nope"), "Error: no skill named \"nope\". Available: only, pdf");
}

TEST(SkillTools, ProjectSkillsLinkedOutOfTheRepositoryAreNotRead) {
  SkillFixture f;
  write_text(f.scratch / "elsewhere/SKILL.md", "---\nname: outside\n---\n");
  fs::create_directories(f.repo / ".claude/skills");
  fs::create_directory_symlink(f.scratch / "elsewhere", f.repo / ".claude/skills/outside");
  f.project_skill(".claude", "real", "---\nname: real\n---\n");
  // The alias leads to the same SKILL.md and so to the same name, which leaves one line whether or
  // not the link is followed.
  fs::create_directory_symlink(f.repo / ".claude/skills/real", f.repo / ".claude/skills/alias");
  EXPECT_EQ(f.list(), "real [project] — (no description)");
}

}  // namespace
}  // namespace vorlik::agent::tools
