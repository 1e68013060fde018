/*
 * Maps each role to a fixed list of skill ids and turns that list into library folders or into the
 * skill block of a prompt. The constant tables are the only source of which role has which skill;
 * the disk is consulted only for the description of each. Every public function starts from
 * role_skill_ids, so ids, folders and prompt lines come in the same order. A skill whose file is
 * missing or unreadable is still listed, with an empty description, so building a prompt does not
 * fail because of it.
 */
#include "agent/orchestrator/role_skills.hpp"

#include <fmt/format.h>

#include <utility>

#include "agent/orchestrator/role_texts.hpp"
#include "core/confined.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent::orchestrator {
namespace {

namespace fs = std::filesystem;

using Ids = std::span<const std::string_view>;

// The order within a list is the order in which the prompt names the skills. The arrays have
// static storage, so spans over them stay valid for the life of the process.
constexpr std::string_view kCoder[] = {"solid-design-principles", "good-abstractions",
                                       "unit-testing-practices", "refactoring-discipline",
                                       "edge-case-catalog"};
constexpr std::string_view kPlanner[] = {"plan-step-authoring", "blast-radius-analysis",
                                         "edge-case-catalog", "risk-and-rollback"};
constexpr std::string_view kHeavyPlanner[] = {"plan-step-authoring", "blast-radius-analysis",
                                              "architecture-fit-review", "edge-case-catalog",
                                              "risk-and-rollback"};
constexpr std::string_view kReviewer[] = {"code-review-calibration", "security-review-checklist",
                                          "test-adequacy-review", "edge-case-catalog"};
constexpr std::string_view kArchitect[] = {"distributed-systems-fundamentals",
                                           "resilience-patterns", "data-consistency-patterns",
                                           "architecture-fit-review"};
constexpr std::string_view kAssistant[] = {"artifact-authoring", "rich-visual-artifacts"};
constexpr std::string_view kProductSpecialist[] = {"user-story-quality",
                                                   "acceptance-criteria-writing",
                                                   "scope-and-slicing", "build-prompt-authoring"};
constexpr std::string_view kUiDesigner[] = {
    "design-token-systems", "html-css-prototyping", "visual-hierarchy-and-typography",
    "interaction-states-and-flows", "design-handoff-annotations"};
// From here on every list begins with evidence-discipline, and several serve more than one role.
// Editing this one, for instance, changes both cofounder-agent and idea-intake-agent; a role that
// needs something different needs a list of its own.
constexpr std::string_view kAssumptions[] = {"evidence-discipline", "assumption-extraction"};
constexpr std::string_view kFraming[] = {"evidence-discipline", "problem-framing"};
constexpr std::string_view kIcp[] = {"evidence-discipline", "icp-scoring"};
constexpr std::string_view kStrategy[] = {"evidence-discipline", "problem-framing", "icp-scoring"};
constexpr std::string_view kPain[] = {"evidence-discipline", "customer-pain-evidence"};
constexpr std::string_view kInterviews[] = {"evidence-discipline", "assumption-extraction",
                                            "customer-pain-evidence"};
constexpr std::string_view kCompetitors[] = {"evidence-discipline", "competitor-mapping"};
constexpr std::string_view kMvp[] = {"evidence-discipline", "mvp-scope-reduction"};
constexpr std::string_view kBuildReadiness[] = {"evidence-discipline", "assumption-extraction",
                                                "build-readiness-gating"};
constexpr std::string_view kValidation[] = {"evidence-discipline", "assumption-extraction",
                                            "validation-test-design"};
constexpr std::string_view kOutreach[] = {"evidence-discipline", "validation-test-design"};
constexpr std::string_view kPrd[] = {"evidence-discipline", "user-story-quality",
                                     "acceptance-criteria-writing", "scope-and-slicing"};
constexpr std::string_view kUxFlow[] = {"evidence-discipline", "interaction-states-and-flows",
                                        "design-handoff-annotations"};
constexpr std::string_view kFeasibility[] = {"evidence-discipline", "architecture-fit-review",
                                             "risk-and-rollback"};
constexpr std::string_view kRisk[] = {"evidence-discipline", "assumption-extraction",
                                      "risk-and-rollback"};

// Searched from the top with exact comparison, first match wins. A role that is missing here
// simply has no skills, which is not an error: its prompt then has no skill block. An id used in a
// list must also exist as a folder in the library, which the library test checks.
constexpr std::pair<std::string_view, Ids> kRoleSkills[] = {
    {"coder", kCoder},
    {"planner", kPlanner},
    {"heavy-planner", kHeavyPlanner},
    {"reviewer", kReviewer},
    {"distributed-systems-architect", kArchitect},
    {"assistant", kAssistant},
    {"product-specialist", kProductSpecialist},
    {"ui-designer", kUiDesigner},
    {"cofounder-agent", kAssumptions},
    {"idea-intake-agent", kAssumptions},
    {"problem-framing-agent", kFraming},
    {"investor-narrative-agent", kFraming},
    {"icp-agent", kIcp},
    {"lead-finder-agent", kIcp},
    {"market-research-agent", kIcp},
    {"gtm-agent", kStrategy},
    {"positioning-agent", kStrategy},
    {"business-model-agent", kStrategy},
    {"customer-pain-agent", kPain},
    {"interview-analysis-agent", kInterviews},
    {"competitor-agent", kCompetitors},
    {"mvp-scope-agent", kMvp},
    {"build-readiness-agent", kBuildReadiness},
    {"validation-agent", kValidation},
    {"experiment-design-agent", kValidation},
    {"customer-discovery-agent", kValidation},
    {"outreach-agent", kOutreach},
    {"landing-page-agent", kOutreach},
    {"prd-agent", kPrd},
    {"ux-flow-agent", kUxFlow},
    {"technical-feasibility-agent", kFeasibility},
    {"risk-agent", kRisk},
};

// Used both for reading the description and for the path shown to command-line agents, so the two
// cannot drift apart.
constexpr std::string_view kSkillFile = "SKILL.md";

fs::path skill_folder(const fs::path& roles, std::string_view skill) {
  return roles / "skills" / skill;
}

// The trimmed text after "description:" on the first line that begins with it; empty when the
// file cannot be read or has no such line.
std::string skill_description(const fs::path& folder) {
  // Opens the skill's own folder as the root and reads the file by its bare name beneath it,
  // instead of opening a joined path.
  auto opened = open_root(folder, LinkPolicy::stay_inside);
  if (!opened) return "";
  auto text = read_file_beneath(*opened, kSkillFile);
  // Text that is not valid UTF-8 counts as having no description, which keeps broken bytes out of
  // the prompt.
  if (!text || !is_valid_utf8(*text)) return "";
  // Must stand at the very start of a line, in lower case: " description: x" with a leading blank
  // is passed over. The whole file is searched, not just its front matter.
  constexpr std::string_view key = "description:";
  std::string_view rest = *text;
  while (true) {
    const auto end = rest.find('\n');
    // With no line break left, `end` is npos and substr takes all that remains, so a last line
    // without a break is still examined before the search gives up.
    const std::string_view line = rest.substr(0, end);
    // Trimming also removes the carriage return of a file with Windows line ends: "description:
    // a\r" gives "a".
    if (line.starts_with(key)) return std::string(trim(line.substr(key.size())));
    if (end == std::string_view::npos) return "";
    // Drops the line and its break, so each pass shortens the text and the loop ends. If the text
    // ends with a break, the next pass sees an empty line and returns.
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

// The span points into the constant tables, so callers may keep it. An id that is not found gives
// an empty span, which the functions below turn into no folders and empty text.
std::span<const std::string_view> role_skill_ids(std::string_view role) {
  for (const auto& [id, skills] : kRoleSkills)
    if (id == role) return skills;
  return {};
}

// Only joins paths and does not look at the disk. With "/opt/roles", assistant gets
// "/opt/roles/skills/artifact-authoring" first.
std::vector<fs::path> role_skill_dirs(std::string_view role, const fs::path& roles) {
  std::vector<fs::path> folders;
  for (const auto skill : role_skill_ids(role)) folders.push_back(skill_folder(roles, skill));
  return folders;
}

std::string skill_library_section(std::string_view role, bool api_variant, const fs::path& roles) {
  const auto skills = role_skill_ids(role);
  // Returns before the frame is built, so a role without skills gets no empty block and append
  // adds no separator for it.
  if (skills.empty()) return "";
  std::string lines;
  for (const auto skill : skills) {
    const fs::path folder = skill_folder(roles, skill);
    // The break goes before every entry but the first, so the list ends without one and the
    // closing tag follows directly on the next line.
    if (!lines.empty()) lines += '\n';
    lines += fmt::format("- {} — {}", skill, skill_description(folder));
    // Command-line agents open the file themselves and need its path; API models load a skill by
    // name through a tool, so for them the line would be of no use. The path is as absolute or
    // relative as `roles` is.
    if (!api_variant) lines += fmt::format("\n  Read: {}", (folder / kSkillFile).string());
  }
  // The introduction gets the same flag as the entries, so its instructions fit what is listed
  // below it.
  return fmt::format("<role_skills>\n{}\n\n{}\n</role_skills>", skill_intro(api_variant), lines);
}

}  // namespace vorlik::agent::orchestrator
