// The roles folder that ships with the application: every role of the table has both prompt
// files and every skill its description, none of them empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "agent/orchestrator/role_skills.hpp"
#include "agent/orchestrator/roles_folder.hpp"
#include "records/role_catalogue.hpp"

namespace vorlik::agent::orchestrator {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text instead of raising an error, so a missing
// SKILL.md shows up as failed checks on its content.
std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lists one level only, by bare name, and takes files and folders alike. A folder that does not
// exist makes the iterator throw, which fails the calling test.
std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Collects the names the role table calls for while checking each file, so the final comparison
// can work in both directions.
TEST(RoleLibrary, EveryRoleHasBothPromptFilesAndEveryClaudeFileItsIdentity) {
  const fs::path prompts = roles_dir() / "prompts";
  std::set<std::string> expected;
  for (const auto& role : records::kRoleCatalogue) {
    for (const auto* variant : {".claude.md", ".codex.md"}) {
      const std::string name = std::string(role.id) + variant;
      expected.insert(name);
      EXPECT_FALSE(read_role_file(name).empty()) << name;
    }
    const std::string claude = read_role_file(std::string(role.id) + ".claude.md");
    // The tag must be the very first text, and its closing tag must stand on a line of its own
    // with more text after it. Assembly for API models cuts just behind that closing tag, so a
    // file with nothing after it would leave them no role text.
    EXPECT_TRUE(claude.starts_with("<identity>\n")) << role.id;
    EXPECT_NE(claude.find("\n</identity>\n"), std::string::npos) << role.id;
  }
  // Equality of the two sets also catches a leftover: a prompt file for a role no longer in the
  // table fails here, just as a missing one does.
  EXPECT_EQ(entries(prompts), expected);
}

// Both variants are searched, because each planner's two files are written separately and one
// could lose the fence unnoticed.
TEST(RoleLibrary, PlannersAskForThePlanBlock) {
  for (const auto* planner : {"planner", "heavy-planner"}) {
    for (const auto* variant : {".claude.md", ".codex.md"}) {
      const std::string text = read_role_file(std::string(planner) + variant);
      EXPECT_NE(text.find("```plan-json"), std::string::npos) << planner << variant;
    }
  }
}

TEST(RoleLibrary, EverySkillOfEveryRoleIsThereWithItsDescription) {
  std::set<std::string> skills;
  for (const auto& role : records::kRoleCatalogue) {
    for (const auto& folder : role_skill_dirs(role.id)) skills.insert(folder.filename());
    // An empty description leaves "- id — " directly before a line break. The API form is used
    // because it puts no "Read:" line between entries, and the last entry is still followed by a
    // break before the closing tag.
    EXPECT_EQ(skill_library_section(role.id, true).find(" — \n"), std::string::npos) << role.id;
  }
  // Skills shared between roles count once: edge-case-catalog is carried by four roles but adds
  // one name. Giving a role a skill no other role has means raising this number.
  EXPECT_EQ(skills.size(), 35u);
  EXPECT_EQ(entries(roles_dir() / "skills"), skills);
  for (const auto& skill : skills) {
    const fs::path file = roles_dir() / "skills" / skill / "SKILL.md";
    const std::string text = read_whole(file);
    // Stricter than the code that reads descriptions, which accepts the key on any line: here the
    // name must equal the folder's name and the description must come right after it.
    EXPECT_TRUE(text.starts_with("---\nname: " + skill + "\ndescription: ")) << file;
    EXPECT_GT(text.size(), 600u) << file;
  }
}

}  // namespace
}  // namespace vorlik::agent::orchestrator
