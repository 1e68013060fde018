/*
 * Checks how prompts are put together, mostly against a scratch roles folder in which each case
 * writes the prompt files it needs. Those cases call assemble_role_prompts directly, so the
 * process-wide cache cannot carry one case's text into another. Expected values are built from the
 * same preamble, contract and skill functions the assembly uses; what is tested is the order of
 * the parts and the gaps between them, not the wording. The last case goes through role_prompt,
 * which takes no folder and therefore reads the installed files.
 */
#include "agent/orchestrator/role_prompts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "agent/orchestrator/role_skills.hpp"
#include "agent/orchestrator/role_texts.hpp"
#include "agent/orchestrator/roles_folder.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::agent::orchestrator {
namespace {

namespace fs = std::filesystem;
using records::ProviderKind;

// A roles folder of the test's own, holding only the files a case writes.
struct RolesFixture {
  // Has to be declared before `roles`, whose initializer uses it: members are initialized in the
  // order of their declaration.
  vorlik::testing::ScratchDir scratch;
  fs::path roles = scratch / "roles";

  RolesFixture() { fs::create_directories(roles / "prompts"); }
  // The stream is a temporary that closes at the end of its statement, so the text is on disk
  // before a case assembles anything. Writing to the same path again replaces the earlier text.
  void write(const fs::path& relative, std::string_view text) const {
    fs::create_directories((roles / relative).parent_path());
    std::ofstream(roles / relative, std::ios::binary) << text;
  }
  void prompts(std::string_view role, std::string_view claude, std::string_view codex) const {
    write(fmt::format("prompts/{}.claude.md", role), claude);
    write(fmt::format("prompts/{}.codex.md", role), codex);
  }
  void skill(std::string_view id, std::string_view text) const {
    write(fmt::format("skills/{}/SKILL.md", id), text);
  }
  // Passes the fixture's own folder, so the skill section and the prompt files come from the same
  // place.
  RolePromptVariants assemble(std::string_view role) const {
    return assemble_role_prompts(role, roles);
  }
};

// No case here writes a SKILL.md, so the descriptions in these sections are empty; the ids and
// their order are still compared.
std::string api_skills(const RolesFixture& f, std::string_view role) {
  return skill_library_section(role, true, f.roles);
}

TEST(RolePrompts, CoderVariantsPlaceTheirSkillSectionAfterTheRoleText) {
  RolesFixture f;
  // The blanks around the Claude text are there to be lost: the expected variants begin directly
  // with "Claude coder" and have one plain separator after it.
  f.prompts("coder", "  Claude coder\n", "Codex coder");
  const auto cli = skill_library_section("coder", false, f.roles);
  const auto variants = f.assemble("coder");
  EXPECT_EQ(variants.claude, "Claude coder\n\n" + cli);
  EXPECT_EQ(variants.codex, "Codex coder\n\n" + cli);
  // No contract sits between, so the API variant's empty contract part leaves a second gap.
  EXPECT_EQ(variants.api, fmt::format("{}\n\nClaude coder\n\n\n\n{}", engineering_preamble(),
                                      api_skills(f, "coder")));
}

TEST(RolePrompts, AnIdentityOfTheFilesOwnGivesWayToThePreambleForApiModels) {
  RolesFixture f;
  // Two spaces stand before the role text after the identity block. The Claude variant keeps them,
  // being inner text there, while the API variant trims them once the block in front has been cut.
  f.prompts("reviewer", "<identity>\nYou review.\n</identity>\n\n  Check the diff. ", "x");
  const auto variants = f.assemble("reviewer");
  EXPECT_TRUE(
      variants.claude.starts_with("<identity>\nYou review.\n</identity>\n\n  Check the diff."));
  EXPECT_EQ(variants.api, fmt::format("{}\n\nCheck the diff.\n\n\n\n{}", engineering_preamble(),
                                      api_skills(f, "reviewer")));
}

TEST(RolePrompts, AssistantGetsTheGeneralPreambleAndNoContracts) {
  RolesFixture f;
  f.prompts("assistant", "Chat.", "Chat.");
  const auto api = f.assemble("assistant").api;
  // The first gap comes from joining preamble and role text. The four line breaks after "Chat."
  // are two from adding the last part and two from the empty contracts inside it.
  EXPECT_TRUE(api.starts_with(std::string(general_assistant_preamble()) + "\n\nChat.\n\n\n\n"));
  for (const auto* contract : {"<artifact_contract>", "<evidence_contract>", "<research_contract>"})
    EXPECT_EQ(api.find(contract), std::string::npos) << contract;
}

TEST(RolePrompts, FounderRolesCarryTheirDeliverableThenEvidenceThenResearchThenSkills) {
  RolesFixture f;
  f.prompts("prd-agent", "Write the PRD.", "Write the PRD.");
  // Spelled out in full instead of being taken from the code, because the function that builds it
  // is not visible outside its source file. A change to the contract's wording must be repeated
  // here.
  const std::string artifact =
      "<artifact_contract>\nEvery successful deliverable turn must save the complete documented "
      "output as a `prd` artifact titled `Product Requirements Document` with stable slug "
      "`product-requirements-document`. Use create_artifact when available. Otherwise append a "
      "fenced `vorlik-artifact` JSON block with kind, title, slug, and the full Markdown content. "
      "Do not omit tables, evidence, assumptions, contradictions, stop/gate results, or next "
      "steps.\n</artifact_contract>";
  // The PRD role takes no research contract, so the skills follow the evidence contract after a
  // single gap.
  EXPECT_EQ(f.assemble("prd-agent").claude,
            fmt::format("Write the PRD.\n\n{}\n\n{}\n\n{}", artifact, evidence_contract(),
                        skill_library_section("prd-agent", false, f.roles)));

  f.prompts("market-research-agent", "Size it.", "Size it.");
  // The API form of a role with contracts shows no double gap: the part that joins contracts and
  // skills does not begin empty.
  const auto market = f.assemble("market-research-agent").api;
  // Checks the front and the back of the prompt separately, which leaves the rest of the artifact
  // wording to the comparison above.
  EXPECT_TRUE(market.starts_with(fmt::format(
      "{}\n\nSize it.\n\n<artifact_contract>\nEvery successful deliverable turn must save the "
      "complete documented output as a `research` artifact titled `Market Research Memo` with "
      "stable slug `market-research-memo`.",
      engineering_preamble())));
  EXPECT_TRUE(
      market.ends_with(fmt::format("</artifact_contract>\n\n{}\n\n{}\n\n{}", evidence_contract(),
                                   research_contract(), api_skills(f, "market-research-agent"))));
}

TEST(RolePrompts, AnEmptyOrMissingFileStillGetsTheRestOfItsVariant) {
  RolesFixture f;
  f.prompts("cofounder-agent", "", "");
  const auto variants = f.assemble("cofounder-agent");
  // No deliverable: the evidence contract follows the empty role text after an empty line.
  EXPECT_TRUE(
      variants.claude.starts_with(fmt::format("\n\n{}\n\n<role_skills>", evidence_contract())));
  // Four characters past the preamble: two line breaks set before the role text, which is empty
  // here, and two set before the evidence contract.
  EXPECT_EQ(variants.api.substr(0, engineering_preamble().size() + 4),
            std::string(engineering_preamble()) + "\n\n\n\n");

  // Nothing written for the planner at all: the variants hold only the skill section.
  EXPECT_EQ(f.assemble("planner").claude,
            "\n\n" + skill_library_section("planner", false, f.roles));
}

TEST(RolePrompts, UnknownRolesHaveNoPrompt) {
  RolesFixture f;
  // Ids are compared with their case, so "Coder" is not "coder". The expected value is a struct of
  // three empty strings, and all three are compared.
  EXPECT_EQ(f.assemble("Coder"), RolePromptVariants{});
  EXPECT_EQ(role_prompt("", ProviderKind::openai), "");
  EXPECT_EQ(role_prompt("not-a-role", ProviderKind::claude), "");
}

TEST(RolePrompts, EachProviderGetsItsVariantOfTheInstalledFiles) {
  // Assembled without the cache to serve as the reference. The role_prompt calls below must match
  // it whether they build the variants or find them already kept.
  const auto variants = assemble_role_prompts("coder", roles_dir());
  EXPECT_EQ(role_prompt("coder", ProviderKind::codex), variants.codex);
  EXPECT_EQ(role_prompt("coder", ProviderKind::claude), variants.claude);
  for (const auto provider : {ProviderKind::openai, ProviderKind::ollama, ProviderKind::chatgpt}) {
    const auto api = role_prompt("coder", provider);
    EXPECT_EQ(api, variants.api);
    // A literal beginning makes sure the engineering preamble leads the text, which comparing two
    // results of the same assembly could not show.
    EXPECT_TRUE(api.starts_with("<identity>\nYou are an autonomous software-engineering agent"));
  }
  // Were the two texts equal, the checks above could not tell whether a provider had been given
  // the wrong variant.
  EXPECT_NE(variants.codex, variants.api);
}

}  // namespace
}  // namespace vorlik::agent::orchestrator
