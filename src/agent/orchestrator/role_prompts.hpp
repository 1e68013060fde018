#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "records/provider_table.hpp"

// A role's prompt in the three forms the providers need: the role's own files, its artifact,
// evidence and research contracts and its skill section, and for API models an identity
// preamble that describes the runtime the application gives them.
namespace vorlik::agent::orchestrator {

struct RolePromptVariants {
  std::string claude;
  std::string codex;
  std::string api;

  friend bool operator==(const RolePromptVariants&, const RolePromptVariants&) = default;
};

// The three variants of `role` assembled afresh from the roles folder `roles`; all empty for
// an id outside the role table.
RolePromptVariants assemble_role_prompts(std::string_view role, const std::filesystem::path& roles);

// The variant for `provider` (Codex for codex, Claude for claude, API for the rest), assembled
// from `roles_dir()` on the role's first use and kept for the life of the process. Empty for
// an empty id or one outside the role table.
std::string role_prompt(std::string_view role, records::ProviderKind provider);

}  // namespace vorlik::agent::orchestrator
