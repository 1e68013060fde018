#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Where the role prompt files and the skill library live: the folder "roles" holding
// "prompts/<role>.claude.md", "prompts/<role>.codex.md" and "skills/<skill>/SKILL.md".
namespace vorlik::agent::orchestrator {

// Records the roles folder of the installed application. Only the first call counts; start-up
// makes it once, when the folder exists beside the executable.
void record_bundle_roles_dir(std::filesystem::path folder);

// The recorded folder while it still exists, else the roles folder of the source tree this
// program was built from (development builds and tests).
std::filesystem::path roles_dir();

// The file `file_name` of the folder "prompts", trimmed. A file that cannot be read gives
// empty text and one "[roles] " line on standard error.
std::string read_role_file(std::string_view file_name,
                           const std::filesystem::path& roles = roles_dir());

}  // namespace vorlik::agent::orchestrator
