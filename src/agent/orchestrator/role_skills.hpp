#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/orchestrator/roles_folder.hpp"

// The curated skills each role carries from the roles folder's skill library.
namespace vorlik::agent::orchestrator {

// The role's skill ids in their fixed order; empty for a role without skills or an unknown id.
std::span<const std::string_view> role_skill_ids(std::string_view role);

// For each of the role's skills, in order, its folder in the library (which need not exist).
std::vector<std::filesystem::path> role_skill_dirs(
    std::string_view role, const std::filesystem::path& roles = roles_dir());

// The "<role_skills>" block naming each skill with its description (and, for the command-line
// agents, the file to read); empty text for a role without skills.
std::string skill_library_section(std::string_view role, bool api_variant,
                                  const std::filesystem::path& roles = roles_dir());

}  // namespace vorlik::agent::orchestrator
