#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/tool_catalogue.hpp"

// Skills: folders holding a SKILL.md with instructions for a kind of task. The role's curated
// skills come first ("role"), then the repository's own under .claude/skills and .codex/skills
// ("project"), which are read beneath the repository like every project file.
namespace vorlik::agent::tools {

struct SkillEntry {
  std::string name;
  std::optional<std::string> description;
  std::filesystem::path folder;
  std::string source;  // "role" or "project"
};

// Every skill found afresh, the first of each name kept (role before project, .claude before
// .codex), sorted by name.
std::vector<SkillEntry> discover_skills(const std::filesystem::path& repository_root,
                                        std::span<const std::filesystem::path> role_skill_dirs);

std::string exec_list_skills(const std::filesystem::path& repository_root,
                             std::span<const std::filesystem::path> role_skill_dirs);
std::string exec_read_skill(const std::filesystem::path& repository_root,
                            std::span<const std::filesystem::path> role_skill_dirs,
                            const json& arguments);

// list_skills and read_skill, in that order.
std::vector<ToolDefinition> skill_tool_definitions(
    const std::filesystem::path& repository_root,
    std::vector<std::filesystem::path> role_skill_dirs);

}  // namespace vorlik::agent::tools
