/*
 * Checks the prompts and requests of step_prompts.hpp against literal texts and field values. Each
 * test starts from coder_step or a harness context, changes the role, provider or instructions,
 * and compares the result. Whole prompts are compared, so section order, headings and blank lines
 * are pinned along with the wording, and a change to a prompt text needs the same change here.
 */
#include "agent/orchestrator/step_prompts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent/orchestrator/orchestrator_test_support.hpp"
#include "agent/orchestrator/role_skills.hpp"
#include "agent/orchestrator/role_texts.hpp"
#include "agent/orchestrator/roles_folder.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent::orchestrator {
namespace {

using testing::FlowHarness;

// The spaces around the instructions are deliberate: the expected prompts hold them trimmed, so a
// lost trim makes the tests fail.
FlowStep coder_step(records::ProviderKind provider) {
  FlowStep step;
  step.id = "code";
  step.name = "Coder";
  step.provider = provider;
  step.model = "m1";
  step.role = "coder";
  step.system_prompt = "  Keep the change small.  ";
  step.max_iterations = 30;
  step.temperature = 0.2;
  return step;
}

// The role file's text after its own identity block, as the API variant carries it.
std::string coder_role_text() {
  // The 11 added below is the length of "</identity>", so the text starts just behind the closing
  // tag.
  const std::string text = read_role_file("coder.claude.md");
  const std::size_t end = text.find("</identity>");
  // This is an EXPECT because gtest's ASSERT macros return without a value and can't be used in a
  // function that returns a string.
  EXPECT_NE(end, std::string::npos);
  return std::string(trim(std::string_view(text).substr(end + 11)));
}

// Covers the fullest case, with every optional section filled.
TEST(StepPrompts, AnApiCoderStepGetsTheAssembledRolePromptAndItsSections) {
  FlowHarness harness;
  FlowRunContext context = harness.context();
  context.extra_context = "\n Founder notes \n";
  // Task, transcript and extra context carry outer whitespace that must be gone from the expected
  // prompt, while the newline inside the transcript has to remain.
  FlowState state{.task = " Add a flag ",
                  .conversation = "User: hi",
                  .transcript = "\n\n### Planner\nplan text"};
  const FlowStep step = coder_step(records::ProviderKind::openai);

  EXPECT_EQ(api_system_prompt(step),
            std::string(engineering_preamble()) + "\n\n" + coder_role_text() + "\n\n\n\n" +
                skill_library_section("coder", true) +
                "\n\n# Additional task-specific instructions\nKeep the change small.");
  EXPECT_EQ(step_role_prompt(step.role, state, context),
            "# Your job in this step\nYou are the CODER step of this run. Implement the task "
            "below (following the plan from earlier steps, if one exists) by making the actual "
            "changes in the repository, and verify your work.\n\n"
            "# Conversation so far\nUser: hi\n\n"
            "# Your task\nAdd a flag\n\n"
            "# Work already done by earlier agents in this flow\n### Planner\nplan text\n\n"
            "Founder notes\n\n"
            "# Repository context\nYou are operating on the repository \"app\" located at "
            "/repo/app.You have full access to read, modify, create, and run anything in this "
            "repository.");
}

// Unlike the API variant, the claude prompt holds the role file whole, identity block included,
// and passes false to the skill section.
TEST(StepPrompts, AClaudeCoderStepGetsTheRoleFileWithItsSkillsToRead) {
  const std::string prompt = api_system_prompt(coder_step(records::ProviderKind::claude));
  EXPECT_EQ(prompt, read_role_file("coder.claude.md") + "\n\n" +
                        skill_library_section("coder", false) +
                        "\n\n# Additional task-specific instructions\nKeep the change small.");
  // The comparison above takes its skill text from skill_library_section itself, so this looks for
  // one concrete path that doesn't come from that helper.
  EXPECT_NE(prompt.find("\n  Read: " +
                        path_to_text(roles_dir() / "skills" / "good-abstractions" / "SKILL.md")),
            std::string::npos);
}

// One step is altered in place through three cases: claude with instructions, openai with
// instructions, and openai without.
TEST(StepPrompts, StepsWithoutARoleTextFallBackByProvider) {
  FlowStep step = coder_step(records::ProviderKind::claude);
  step.role = "no-such-role";
  EXPECT_EQ(api_system_prompt(step), "Keep the change small.");
  step.provider = records::ProviderKind::openai;
  EXPECT_EQ(api_system_prompt(step),
            std::string(engineering_preamble()) +
                "\n\n# Task-specific instructions\nKeep the change small.");
  // A single space has to count as no instructions, which leaves the preamble without a heading
  // after it.
  step.system_prompt = " ";
  EXPECT_EQ(api_system_prompt(step), engineering_preamble());
}

TEST(StepPrompts, TheRequestCarriesTheStepAndTheRunContext) {
  FlowHarness harness;
  FlowRunContext context = harness.context();
  context.uploads_folder = "/data/uploads/t1";
  // The spawn context must be non-null here, or the equality check for openai and the null check
  // for claude could not tell passing it on from dropping it.
  context.spawn = std::make_shared<SpawnContext>();

  const StepRequest api =
      build_step_request(coder_step(records::ProviderKind::openai), "user", "system", context);
  EXPECT_EQ(api.prompt, "user");
  EXPECT_EQ(api.system_prompt, "system");
  EXPECT_EQ(api.model, "m1");
  EXPECT_EQ(api.repo_root, "/repo/app");
  EXPECT_EQ(api.role_skills, role_skill_dirs("coder"));
  EXPECT_EQ(api.additional_readable_folder, std::filesystem::path("/data/uploads/t1"));
  // A coder gets no artifacts folder from this context, which is the counterpart to the designer
  // case at the end.
  EXPECT_FALSE(api.artifacts_folder);
  EXPECT_FALSE(api.read_only);
  EXPECT_EQ(api.max_iterations, 30u);
  EXPECT_EQ(api.temperature, 0.2);
  EXPECT_EQ(api.spawn, context.spawn);

  // The same step is reused with only its role changed, so each difference in the request comes
  // from the role; the prompts are empty because they play no part in these checks.
  FlowStep claude = coder_step(records::ProviderKind::claude);
  EXPECT_EQ(build_step_request(claude, "", "", context).spawn, nullptr);
  claude.role = "assistant";
  EXPECT_TRUE(build_step_request(claude, "", "", context).read_only);
  claude.role = "ui-designer";
  EXPECT_EQ(build_step_request(claude, "", "", context).artifacts_folder,
            std::filesystem::path("/data/artifacts/p1"));
}

// Pins the designer's variant, where the workspace path has to appear twice: once as the folder
// itself and once as the parent of the new prototype folder.
TEST(StepPrompts, ADesignerWorksInTheWorkspace) {
  FlowHarness harness;
  EXPECT_EQ(repository_context(harness.context(), "ui-designer"),
            "# Repository & workspace context\nYou are designing for the repository \"app\" "
            "located at /repo/app.Read anything in it to ground your design — its design system, "
            "domain vocabulary, and existing screens — but treat it as strictly read-only.\n\n"
            "Your design workspace is /data/artifacts/p1 — an app-managed folder outside the "
            "repository.Create your prototype in a new folder /data/artifacts/p1/"
            "<kebab-case-slug>/ named for this assignment(iterate in place only when the task "
            "asks you to revise an existing prototype there).The user browses this workspace in "
            "the app's Design tab.");
}

}  // namespace
}  // namespace vorlik::agent::orchestrator
