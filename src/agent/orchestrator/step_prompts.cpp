/*
 * Builds the system prompt and the user prompt of one step's provider call and packs them, with
 * the step's options and the run's context, into a StepRequest. The system prompt joins the role
 * text with the step's own instructions and can take the plan contract at its end; the user prompt
 * is a list of sections drawn from FlowState and FlowRunContext. build_step_request takes both
 * texts already finished, so they have to be made first. Nothing is kept between calls: the role
 * string and the provider decide which wording and which context fields a step gets.
 */
#include "agent/orchestrator/step_prompts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "agent/orchestrator/role_prompts.hpp"
#include "agent/orchestrator/role_skills.hpp"
#include "agent/orchestrator/role_texts.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent::orchestrator {

// The JSON braces survive formatting because with_plan_contract passes this text as an argument;
// inside a format string each brace would have to be doubled. The extern declaration in the header
// gives this constant external linkage, which a namespace-scope const lacks by default.
const std::string_view kPlanOutputContract =
    "End your response with a fenced `plan-json` block that matches this schema exactly:\n"
    "\n"
    "```plan-json\n"
    "{\n"
    "  \"summary\": \"one-paragraph overview of the whole change\",\n"
    "  \"steps\": [\n"
    "    {\n"
    "      \"id\": 1,\n"
    "      \"title\": \"short step title\",\n"
    "      \"prompt\": \"self-contained instructions for this step\",\n"
    "      \"files\": [\"optional touch-list\"],\n"
    "      \"verify\": \"how to check this step is done\"\n"
    "    }\n"
    "  ]\n"
    "}\n"
    "```\n"
    "\n"
    "Keep the plan step prompts self-contained.";

namespace {

// Both views point at string literals, so they stay valid for the whole program.
struct StepJob {
  std::string_view role;
  std::string_view text;
};

// What the roles that must not implement are told about their step.
constexpr std::array<StepJob, 5> kStepJobs = {{
    {"distributed-systems-architect",
     "You are the ARCHITECT step of this run. Your ONLY deliverable is the architecture/design "
     "for the task below. Even though the task may be worded as something to implement, you "
     "must NOT implement it: do not create, modify, or delete any files."},
    {"planner",
     "You are the PLANNER step of this run. Your ONLY deliverable is an implementation plan for "
     "the task below. Even though the task may be worded as something to implement, you must "
     "NOT implement it: do not create, modify, or delete any files. Explore the repository "
     "read-only, then output the plan as your final message — a later step will implement it."},
    {"reviewer",
     "You are the REVIEWER step of this run. Your ONLY deliverable is a review of the work "
     "described below: findings with severity and recommended fixes. Do NOT fix anything "
     "yourself — do not create, modify, or delete any files."},
    {"heavy-planner",
     "You are the HEAVY PLANNER step of this run. Your ONLY deliverable is an exhaustive, "
     "execution-ready implementation plan for the task below. Even though the task may be "
     "worded as something to implement, you must NOT implement it: do not create, modify, or "
     "delete any files. Investigate the repository read-only until you have evidence for every "
     "claim, then output the plan as your final message — a later step (possibly a smaller "
     "model) will execute it step by step, so every step must carry its own context, guards, "
     "and verification."},
    {"coder",
     "You are the CODER step of this run. Implement the task below (following the plan from "
     "earlier steps, if one exists) by making the actual changes in the repository, and verify "
     "your work."},
}};

// The match is exact. A role outside the table, such as "ui-designer", yields an empty view, and
// step_role_prompt then leaves out the job section with its heading.
std::string_view step_job(std::string_view role) {
  for (const StepJob& job : kStepJobs)
    if (job.role == role) return job.text;
  return {};
}

}  // namespace

bool is_cli_agent(records::ProviderKind provider) {
  return provider == records::ProviderKind::codex || provider == records::ProviderKind::claude;
}

// The clamp comes before the cast, since -1 cast directly would become 18446744073709551615. A
// stored 30 stays 30 and a stored -1 gives 0.
std::uint64_t iteration_bound(const FlowStep& step) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(step.max_iterations, 0));
}

// The role text wins over the fallbacks, and the step's instructions follow it under their own
// heading. Trimming makes an all-whitespace instruction count as none, so no heading is left
// without text below it.
std::string api_system_prompt(const FlowStep& step) {
  const std::string role_text = role_prompt(step.role, step.provider);
  const std::string_view task = trim(step.system_prompt);
  if (!role_text.empty() && !task.empty())
    return fmt::format("{}\n\n# Additional task-specific instructions\n{}", role_text, task);
  if (!role_text.empty()) return role_text;
  // Without a role text, codex and claude get the bare instructions, possibly an empty string;
  // other providers get the engineering preamble in front or alone.
  if (is_cli_agent(step.provider)) return std::string(task);
  if (!task.empty())
    return fmt::format("{}\n\n# Task-specific instructions\n{}", engineering_preamble(), task);
  return std::string(engineering_preamble());
}

// A blank prompt is replaced by the section alone, so the result doesn't begin with empty lines.
// Any other prompt is kept untrimmed ahead of it.
std::string with_plan_contract(std::string_view system_prompt) {
  const std::string section = fmt::format("# Plan output contract\n{}", kPlanOutputContract);
  if (trim(system_prompt).empty()) return section;
  return fmt::format("{}\n\n{}", system_prompt, section);
}

// Sections are gathered in reading order and joined by one blank line. Optional ones are tested
// after trimming, so a blank source drops its heading too; the task and repository sections are
// always present.
std::string step_role_prompt(std::string_view role, const FlowState& state,
                             const FlowRunContext& context) {
  std::vector<std::string> sections;
  if (const std::string_view job = step_job(role); !job.empty())
    sections.push_back(fmt::format("# Your job in this step\n{}", job));
  if (const std::string_view conversation = trim(state.conversation); !conversation.empty())
    sections.push_back(fmt::format("# Conversation so far\n{}", conversation));
  sections.push_back(fmt::format("# Your task\n{}", trim(state.task)));
  // Trimming also removes the two newlines that a transcript entry starts with, so "\n\n###
  // Planner\nplan text" follows the heading directly as "### Planner\nplan text".
  if (const std::string_view work = trim(state.transcript); !work.empty())
    sections.push_back(fmt::format("# Work already done by earlier agents in this flow\n{}", work));
  // The extra context goes in without a heading, so whoever fills it supplies any heading it
  // needs.
  if (const std::string_view extra = trim(context.extra_context); !extra.empty())
    sections.emplace_back(extra);
  sections.push_back(repository_context(context, role));
  return fmt::format("{}", fmt::join(sections, "\n\n"));
}

// The designer's text names two places, the repository to read and the artifacts folder to write
// in, while any other role gets the repository alone.
std::string repository_context(const FlowRunContext& context, std::string_view role) {
  const std::string repo = path_to_text(context.repo_path);
  if (role == "ui-designer") {
    const std::string workspace = path_to_text(context.artifacts_folder);
    return fmt::format(
        "# Repository & workspace context\nYou are designing for the repository \"{}\" located "
        "at {}.Read anything in it to ground your design — its design system, domain "
        "vocabulary, and existing screens — but treat it as strictly read-only.\n\nYour design "
        "workspace is {} — an app-managed folder outside the repository.Create your prototype "
        "in a new folder {}/<kebab-case-slug>/ named for this assignment(iterate in place only "
        "when the task asks you to revise an existing prototype there).The user browses this "
        "workspace in the app's Design tab.",
        context.repo_name, repo, workspace, workspace);
  }
  return fmt::format(
      "# Repository context\nYou are operating on the repository \"{}\" located at {}.You have "
      "full access to read, modify, create, and run anything in this repository.",
      context.repo_name, repo);
}

// The two texts are taken by value and moved into the request; the other fields are copied from
// the step and the context, which stay usable for further calls.
StepRequest build_step_request(const FlowStep& step, std::string prompt, std::string system_prompt,
                               const FlowRunContext& context) {
  StepRequest request;
  request.temperature = step.temperature;
  request.prompt = std::move(prompt);
  request.system_prompt = std::move(system_prompt);
  request.model = step.model;
  request.repo_root = context.repo_path;
  request.role_skills = role_skill_dirs(step.role);
  request.settings = context.settings;
  request.additional_readable_folder = context.uploads_folder;
  // The folder is passed on only to a designer or when the artifact tool is on; otherwise the
  // request's field stays unset.
  if (step.role == "ui-designer" || context.artifact_tool)
    request.artifacts_folder = context.artifacts_folder;
  request.cancel = context.cancel;
  request.db = context.db;
  request.login_env = context.login_env;
  request.max_iterations = iteration_bound(step);
  // For codex and claude the spawn field keeps its default, even when the context carries a spawn
  // context.
  if (!is_cli_agent(step.provider)) request.spawn = context.spawn;
  request.fast = step.fast;
  request.artifact_tool = context.artifact_tool;
  // This flag depends on the role alone; a planner or reviewer is told not to change files through
  // its job text instead.
  request.read_only = step.role == "assistant";
  request.effort = step.effort;
  return request;
}

}  // namespace vorlik::agent::orchestrator
