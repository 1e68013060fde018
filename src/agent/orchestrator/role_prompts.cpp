/*
 * Builds the prompt text of a role from its two prompt files, the contracts that apply to it and
 * its skill section, and hands out the form that fits a provider. role_prompt checks the role
 * table, then the cache, and only on a miss calls assemble_role_prompts, which reads the files and
 * builds all three variants at once. The cache map is shared between threads and is touched only
 * under its mutex, while file reading stays outside it. The order of the parts and the empty lines
 * between them are part of the result, since the tests compare whole prompts.
 */
#include "agent/orchestrator/role_prompts.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <optional>

#include "agent/orchestrator/role_skills.hpp"
#include "agent/orchestrator/role_texts.hpp"
#include "agent/orchestrator/roles_folder.hpp"
#include "core/text.hpp"
#include "records/founder_deliverables.hpp"
#include "records/role_catalogue.hpp"

namespace vorlik::agent::orchestrator {
namespace {

namespace fs = std::filesystem;

// Joins two prompt parts with an empty line, leaving `a` alone when `b` adds nothing (an empty
// `a` still gets the separator).
std::string append(std::string a, std::string_view b) {
  if (b.empty()) return a;
  a += "\n\n";
  a += b;
  return a;
}

// A role without a deliverable yields empty text, which append then drops together with its
// separator. For prd-agent the blanks become kind `prd`, title `Product Requirements Document` and
// slug `product-requirements-document`.
std::string artifact_contract(std::string_view role) {
  const auto deliverable = records::canonical_deliverable(role);
  if (!deliverable) return "";
  return fmt::format(
      "<artifact_contract>\nEvery successful deliverable turn must save the complete documented "
      "output as a `{}` artifact titled `{}` with stable slug `{}`. Use create_artifact when "
      "available. Otherwise append a fenced `vorlik-artifact` JSON block with kind, title, "
      "slug, and the full Markdown content. Do not omit tables, evidence, assumptions, "
      "contradictions, stop/gate results, or next steps.\n</artifact_contract>",
      deliverable->kind, deliverable->title, deliverable->slug);
}

// Matched by exact id, so a new role that does research gets the contract only once it is added
// here.
bool needs_research_contract(std::string_view role) {
  return role == "competitor-agent" || role == "lead-finder-agent" ||
         role == "customer-pain-agent" || role == "market-research-agent";
}

// The Claude file's text without an identity block of its own: API models get the
// application's preamble in its place.
std::string_view without_own_identity(std::string_view text) {
  // Only the first closing tag is looked for; whatever stands before it goes too, whether or not
  // an opening tag is there. The result is a view into the argument, so the caller's string has to
  // outlive it.
  constexpr std::string_view close = "</identity>";
  const auto at = text.find(close);
  if (at == std::string_view::npos) return text;
  return trim(text.substr(at + close.size()));
}

std::mutex roles_cache_mutex;  // "roles cache": a leaf, held only to look up and to insert
// The transparent comparison lets find take a string_view without building a string for each
// lookup.
std::map<std::string, RolePromptVariants, std::less<>> roles_cache;

// Returns a copy made while the lock is still held, so the caller can read it after another thread
// has replaced the entry.
std::optional<RolePromptVariants> cached(std::string_view role) {
  std::lock_guard lock(roles_cache_mutex);
  const auto found = roles_cache.find(role);
  if (found == roles_cache.end()) return std::nullopt;
  return found->second;
}

// Returns a reference into `variants`, which must stay alive until the caller has copied the text.
// A provider that is neither codex nor claude falls through to the API form.
const std::string& variant_for(const RolePromptVariants& variants, records::ProviderKind provider) {
  if (provider == records::ProviderKind::codex) return variants.codex;
  if (provider == records::ProviderKind::claude) return variants.claude;
  return variants.api;
}

}  // namespace

RolePromptVariants assemble_role_prompts(std::string_view role, const fs::path& roles) {
  const auto* known = records::find_role(role);
  if (known == nullptr) return {};
  const std::string claude_text = read_role_file(fmt::format("{}.claude.md", role), roles);
  const std::string codex_text = read_role_file(fmt::format("{}.codex.md", role), roles);
  const std::string artifact = artifact_contract(role);
  // Evidence goes to founder roles, research to the four ids above, in that order. The same string
  // serves all three variants.
  const std::string contracts =
      append(std::string(known->kind == records::RoleKind::founder ? evidence_contract() : ""),
             needs_research_contract(role) ? research_contract() : "");
  const std::string cli_skills = skill_library_section(role, false, roles);

  // Role text, artifact contract, other contracts, skills: each append skips an empty part, so a
  // role with no contracts has just one empty line between its text and its skills.
  auto cli_variant = [&](const std::string& text) {
    return append(append(append(text, artifact), contracts), cli_skills);
  };
  const std::string_view identity =
      role == "assistant" ? general_assistant_preamble() : engineering_preamble();
  std::string api = fmt::format("{}\n\n{}", identity, without_own_identity(claude_text));
  // Contracts and skills are joined first and then added as one part. With no contracts the inner
  // append still puts its separator before the skills, so the role text is followed by four line
  // breaks instead of two; the tests expect exactly that.
  api = append(append(std::move(api), artifact),
               append(contracts, skill_library_section(role, true, roles)));
  return {cli_variant(claude_text), cli_variant(codex_text), std::move(api)};
}

std::string role_prompt(std::string_view role, records::ProviderKind provider) {
  // Turning unknown ids away first keeps them from reading files or leaving entries in the cache.
  if (records::find_role(role) == nullptr) return "";
  if (auto found = cached(role)) return variant_for(*found, provider);
  // Files are read outside the lock; two first uses may both build, and the variants are equal.
  RolePromptVariants built = assemble_role_prompts(role, roles_dir());
  // The answer has to be copied out before `built` is moved into the cache.
  std::string answer = variant_for(built, provider);
  std::lock_guard lock(roles_cache_mutex);
  roles_cache.insert_or_assign(std::string(role), std::move(built));
  return answer;
}

}  // namespace vorlik::agent::orchestrator
