/*
 * Tests the product-design turn from routing to the final reply without a real model. A harness
 * builds the turn's inputs and puts its own step runner in front of the scripted one: router
 * questions are noted and answered from a field, and persona turns go on to the flow harness,
 * which records them. The tests then compare three things: the returned reply or error, the
 * requests that were made, and the events drained from the queue. Most cases build a fresh
 * harness, so that recorded calls do not carry over.
 */
#include "agent/venture/product_design.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/orchestrator/orchestrator_test_support.hpp"
#include "agent/orchestrator/role_prompts.hpp"
#include "agent/orchestrator/role_skills.hpp"
#include "db/open.hpp"
#include "db/repos/artifacts.hpp"
#include "db/test_support.hpp"

namespace vorlik::agent::orchestrator {
namespace {

using records::ProviderKind;
using testing::FlowHarness;
using testing::ScriptedCall;

struct RouterCall {
  ProviderKind provider;
  std::string model;
  std::string system;
  std::string user;
};

// A product-design turn over the scripted step runner, a project database in memory and a
// router model that answers what it is told and notes what it was asked.
struct DesignHarness {
  FlowHarness flow;
  std::shared_ptr<db::Db> db = [] {
    // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
    auto opened = db::open_memory_database();
    EXPECT_TRUE(opened);
    // The inputs and the artifact rows below all use this project id.
    db::testing::execute(**opened, "INSERT INTO projects (id, name) VALUES ('proj_1', 'P')");
    return *opened;
  }();
  // Ollama set up, so a message that no hint decides goes to the router.
  settings::EffectiveSettings settings = [] {
    settings::EffectiveSettings configured;
    configured.providers[ProviderKind::ollama].api_key = "ollama-key";
    return configured;
  }();
  // By default the router fails, so a test that needs its answer has to set one.
  Expected<std::string, std::string> router_answer = std::unexpected("router is down");
  std::vector<RouterCall> router_calls;

  // The settings are copied into a snapshot here, so a test must change them before calling this.
  // The router's answer is read only when the question comes, through the captured `this`; the
  // harness must therefore outlive the inputs and stay where it is.
  DiscoveryTurnInputs inputs(std::string message, std::optional<std::string> persona = {}) {
    return DiscoveryTurnInputs{
        .project_id = "proj_1",
        .repo_path = "/repo/app",
        .repo_name = "app",
        .workspace = "/data/designs/proj_1",
        .message = std::move(message),
        .persona = std::move(persona),
        .session = {.provider = ProviderKind::openai,
                    .model = "m1",
                    .effort = records::EffortLevel::high,
                    .fast = true},
        .settings = std::make_shared<const settings::EffectiveSettings>(settings),
        .db = db,
        .events = flow.queue.first,
        .cancel = flow.cancel.get_token(),
        .uploads_folder = "/data/uploads/proj_1/thr_1",
        .run_step = [this, turns = flow.context().run_step](StepRequest request,
                                                            const StepSinks& sinks,
                                                            ProviderKind provider) -> StepOutcome {
          // Tells the two kinds of request apart: persona turns go to the scripted runner, and
          // only router questions are noted below.
          if (!request.router_question) return turns(std::move(request), sinks, provider);
          router_calls.push_back({provider, request.model, request.system_prompt, request.prompt});
          if (!router_answer) return StepFailed{router_answer.error()};
          return StepCompleted{.text = *router_answer};
        },
    };
  }

  void add_artifact(std::string kind, std::string slug, std::string title) {
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_TRUE(db::upsert_artifact_row(*db, {.project_id = "proj_1",
                                              .kind = std::move(kind),
                                              .slug = std::move(slug),
                                              .title = std::move(title)}));
  }
};

TEST(ProductDesign, TheChoiceWinsThenTheHintWordsThenTheRouter) {
  // A single run of one letter holds no hint word, so it is sure to reach the router, and it is
  // long enough to show the cut.
  const std::string long_message(2500, 'x');
  struct Case {
    std::optional<std::string> persona;
    std::string message;
    Expected<std::string, std::string> router_answer;
    PersonaRoute route;
    bool asks_router;
  };
  // In the first two cases the hint words and the router's "both" each point away from the choice,
  // so the expected route can come only from the choice. The cases that ask the router cover
  // capitals, extra words, an unclear answer and a failure.
  const std::vector<Case> cases = {
      {"designer", "Write the spec", "both", PersonaRoute::designer, false},
      {"specialist", "Make a wireframe", "both", PersonaRoute::specialist, false},
      // Letter case makes another value, so the hints decide.
      {"Designer", "A wireframe and the acceptance criteria of a feature", "", PersonaRoute::both,
       false},
      {std::nullopt, "Draft the spec", "", PersonaRoute::specialist, false},
      {"auto", "Show me a mockup", "", PersonaRoute::designer, false},
      // Whole words only: neither "specs" nor "screenshots" is a hint.
      {std::nullopt, "The specs and screenshots", "BOTH, surely.", PersonaRoute::both, true},
      {std::nullopt, "Hello there", "The UI Designer.", PersonaRoute::designer, true},
      {std::nullopt, "Hello there", "specialist", PersonaRoute::specialist, true},
      {std::nullopt, "Hello there", "maybe", PersonaRoute::specialist, true},
      {std::nullopt, "Hello there", std::unexpected("offline"), PersonaRoute::specialist, true},
  };
  for (const auto& test : cases) {
    // A new harness for each case keeps the count of router calls at 0 or 1.
    DesignHarness harness;
    harness.router_answer = test.router_answer;
    EXPECT_EQ(route_discovery_persona(harness.inputs(test.message, test.persona)), test.route)
        << test.message;
    // The count matters as much as the route: a router asked without need could still lead to the
    // right persona.
    EXPECT_EQ(harness.router_calls.size(), test.asks_router ? 1u : 0u) << test.message;
  }

  DesignHarness harness;
  harness.router_answer = "designer";
  (void)route_discovery_persona(harness.inputs(long_message));
  ASSERT_EQ(harness.router_calls.size(), 1u);
  EXPECT_EQ(harness.router_calls[0].provider, ProviderKind::ollama);
  EXPECT_EQ(harness.router_calls[0].model, "gpt-oss:120b");
  // Of the 2500 characters sent in, the router gets the first 2000.
  EXPECT_EQ(harness.router_calls[0].user, std::string(2000, 'x'));
  EXPECT_TRUE(harness.router_calls[0].system.starts_with("You route a user's message"));
  EXPECT_TRUE(harness.router_calls[0].system.ends_with(R"(or "both".)"));

  // Without Ollama no part of the message leaves for the router; the specialist answers.
  DesignHarness unset;
  // Changed before inputs() is called, since the snapshot is taken there.
  unset.settings.providers[ProviderKind::ollama].api_key.reset();
  unset.router_answer = "designer";
  // The router is set to say "designer", so a reply from the specialist shows that this answer was
  // not used.
  EXPECT_EQ(run_product_design_turn(unset.inputs("Hello there")),
            Result<std::string>("reply of specialist"));
  EXPECT_TRUE(unset.router_calls.empty());
  EXPECT_EQ(unset.flow.call_keys(), (std::vector<std::string>{"specialist"}));
}

TEST(ProductDesign, ThePromptCarriesTheJobTheMessageTheArtifactsTheWorkspaceAndTheRepository) {
  DesignHarness harness;
  auto inputs = harness.inputs("  Sketch the checkout  ");
  // Comparing the whole text fixes the order of the sections and the blank lines between them. It
  // also shows that the message is trimmed, and that an empty conversation and a take of two
  // spaces leave no heading behind.
  EXPECT_EQ(discovery_prompt(inputs, DiscoveryPersona::designer, "  "),
            "# Your job in this turn\nYou are the PRODUCT/UI DESIGNER in this product-discovery "
            "conversation. This is an interactive session, not a one-shot deliverable: keep your "
            "turn focused on the user's latest message, and when the visual direction is "
            "ambiguous, ask the clarifying questions and stop — the user answers in the next "
            "turn. When there is enough direction, create or revise the HTML/CSS prototype in "
            "your workspace (`<workspace>/<kebab-slug>/` with an index.html entry; iterate in "
            "place rather than forking new slugs unless asked). Always end your reply by naming "
            "the prototype folder(s) you created or updated (or say you changed none). The "
            "repository is strictly read-only reference material — never create, modify, or "
            "delete anything inside it.\n\n"
            "# The user's message\nSketch the checkout\n\n"
            "# Existing artifacts\nNone yet — this project has no artifacts.\n\n"
            "# Artifact workspace\nYour workspace is /data/designs/proj_1 — an app-managed folder "
            "outside the repository; the user browses it in the app's Artifacts tab.\n"
            "- Specs: /data/designs/proj_1/specs/<kebab-slug>.md (markdown, first line an `# H1` "
            "title)\n"
            "- Build prompts: /data/designs/proj_1/prompts/<kebab-slug>.md (markdown, first line "
            "an `# H1` title)\n"
            "- Prototypes: /data/designs/proj_1/<kebab-slug>/ with an index.html entry (never "
            "inside specs/ or prompts/)\n\n"
            "# Repository context\nThe product's repository is \"app\" at /repo/app. Read "
            "anything in it to ground your work — domain vocabulary, existing screens, design "
            "tokens — but treat it as strictly read-only.");

  harness.add_artifact("prototype", "checkout", "Checkout");
  // The one kind here without a label of its own: it tests the fallback "Artifacts" and a slug
  // that already has an extension.
  harness.add_artifact("file", "data.csv", "Data");
  harness.add_artifact("spec", "cart", "Cart spec");
  inputs.conversation = "\nuser: earlier\n";
  // The specialist is given a take here, which run_product_design_turn does not do: the section
  // depends on the argument, not on the persona.
  const std::string prompt =
      discovery_prompt(inputs, DiscoveryPersona::specialist, " The specialist's words ");
  EXPECT_TRUE(prompt.starts_with("# Your job in this turn\nYou are the PRODUCT SPECIALIST"));
  // The line breaks around the conversation are trimmed, leaving one blank line before the next
  // heading.
  EXPECT_NE(prompt.find("\n\n# Conversation so far\nuser: earlier\n\n# The user's message\n"),
            std::string::npos);
  EXPECT_NE(prompt.find("\n\n# The Product Specialist's take on this message (same "
                        "turn)\nThe specialist's words\n\n# Existing artifacts\n"),
            std::string::npos);
  // Each line is looked for by itself, so the order of the rows is left open.
  for (const auto* line : {
           "- [Prototypes] \"Checkout\" — /data/designs/proj_1/checkout/",
           "- [Artifacts] \"Data\" — /data/designs/proj_1/files/data.csv",
           "- [Specs] \"Cart spec\" — /data/designs/proj_1/specs/cart.md",
       }) {
    EXPECT_NE(prompt.find(line), std::string::npos) << line;
  }
  // A file keeps its own name: no extension is made up for it.
  EXPECT_EQ(prompt.find("data.csv.md"), std::string::npos);
  // The text ends in the start of a list item, which checks that the rows follow the heading
  // directly.
  EXPECT_NE(prompt.find("Artifacts already in this project's workspace (read them before creating "
                        "new ones; prefer iterating in place):\n- ["),
            std::string::npos);
}

TEST(ProductDesign, BothPersonasAnswerInTurnAndTheDesignerReadsTheSpecialist) {
  DesignHarness harness;
  harness.flow.answer = [](const ScriptedCall& call) -> StepOutcome {
    return StepCompleted{.usage = records::StepUsage{.input_tokens = 3},
                         .text = call.key == "specialist" ? "Spec: three steps." : "Built it."};
  };
  // "PRD" is a specialist hint, "redesign" and "screen" are designer hints, so both personas
  // answer and the router is not asked.
  const auto reply =
      run_product_design_turn(harness.inputs("Write the PRD and redesign the landing screen"));

  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "## Product Specialist\nSpec: three steps.\n\n## UI Designer\nBuilt it.");
  EXPECT_TRUE(harness.router_calls.empty());
  // An ASSERT, because the calls are read by index further down.
  ASSERT_EQ(harness.flow.call_keys(), (std::vector<std::string>{"specialist", "designer"}));
  // Only the role's prompt and skills may differ between the two requests; everything else has to
  // be the same.
  for (const ScriptedCall& call : harness.flow.calls) {
    const std::string role = call.key == "specialist" ? "product-specialist" : "ui-designer";
    const StepRequest& request = call.request;
    EXPECT_EQ(request.system_prompt, role_prompt(role, ProviderKind::openai));
    EXPECT_EQ(request.role_skills, role_skill_dirs(role));
    EXPECT_EQ(request.model, "m1");
    EXPECT_EQ(request.repo_root, "/repo/app");
    EXPECT_EQ(request.artifacts_folder, std::filesystem::path("/data/designs/proj_1"));
    EXPECT_EQ(request.additional_readable_folder,
              std::filesystem::path("/data/uploads/proj_1/thr_1"));
    EXPECT_EQ(request.max_iterations, 100u);
    EXPECT_EQ(request.effort, records::EffortLevel::high);
    EXPECT_TRUE(request.fast);
    // persona_request does not set these four fields, so the checks hold their defaults in place
    // for persona turns.
    EXPECT_FALSE(request.artifact_tool);
    EXPECT_FALSE(request.read_only);
    EXPECT_EQ(request.spawn, nullptr);
    EXPECT_FALSE(request.temperature);
  }
  // The specialist goes first, so there is no take to show it yet.
  EXPECT_EQ(harness.flow.calls[0].request.prompt.find("Product Specialist's take"),
            std::string::npos);
  // The scripted reply of the first call has to turn up in the second call's prompt.
  EXPECT_NE(harness.flow.calls[1].request.prompt.find(
                "# The Product Specialist's take on this message (same turn)\nSpec: three steps."),
            std::string::npos);

  std::vector<std::string> seen;
  for (const RunUpdate& update : harness.flow.drained()) {
    if (const auto* started = std::get_if<StepStarted>(&update)) {
      EXPECT_EQ(started->name,
                started->step_id == "specialist" ? "Product Specialist" : "UI Designer");
      EXPECT_EQ(started->model, "m1");
      EXPECT_EQ(started->iteration, 1);
      EXPECT_EQ(started->provider, ProviderKind::openai);
      // The expected value is an optional inside an optional: the outer one has to be set as well
      // as the inner one holding the level.
      EXPECT_EQ(started->effort, std::optional(std::optional(records::EffortLevel::high)));
      seen.push_back("started " + started->step_id);
    } else if (const auto* output = std::get_if<OutputSet>(&update)) {
      seen.push_back("output " + output->step_id + ": " + output->text);
    } else if (const auto* finished = std::get_if<StepFinished>(&update)) {
      EXPECT_TRUE(finished->ok);
      // The script gives both replies a usage of 3 input tokens, so there is a value to read for
      // each step.
      EXPECT_EQ(finished->usage->input_tokens, 3);
      seen.push_back("finished " + finished->step_id);
    }
  }
  // Updates of other types are passed over. The order shows that each output comes before its step
  // is closed, and that the specialist is finished before the designer starts.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"started specialist", "output specialist: Spec: three steps.",
                                      "finished specialist", "started designer",
                                      "output designer: Built it.", "finished designer"}));
}

TEST(ProductDesign, FailuresStopsAndBlankRepliesEndTheTurnAsStated) {
  struct Case {
    std::string name;
    std::optional<std::string> persona;
    std::function<StepOutcome(const ScriptedCall&)> answer;
    Result<std::string> reply;
    // The error each finished step carries, in order; empty text for a step that succeeded.
    std::vector<std::string> step_errors;
  };
  // Has hint words for both personas; it is used for the case that names no persona.
  const std::string both = "Write the PRD and redesign the landing screen";
  const std::vector<Case> cases = {
      {"provider error",
       "specialist",
       [](const ScriptedCall&) -> StepOutcome { return StepFailed{"quota exceeded"}; },
       fail(502, "Product Specialist failed: quota exceeded"),
       {"Product Specialist failed: quota exceeded"}},
      {"provider error with the provider's status",
       "specialist",
       [](const ScriptedCall&) -> StepOutcome {
         // The second value is the provider's own status, which has to replace the usual 502.
         return StepFailed{"rate limited", 429};
       },
       fail(429, "Product Specialist failed: rate limited"),
       {"Product Specialist failed: rate limited"}},
      {"stopped without a message",
       "designer",
       [](const ScriptedCall&) -> StepOutcome { return StepFailed{""}; },
       fail(499, "aborted"),
       {"aborted"}},
      {"cancelled",
       "designer",
       [](const ScriptedCall&) -> StepOutcome { return StepCancelled{"half"}; },
       fail(499, "aborted"),
       {"aborted"}},
      {"blank reply",
       "designer",
       [](const ScriptedCall&) -> StepOutcome { return StepCompleted{.text = " \n "}; },
       "(no output)",
       {""}},
      {"designer fails after the specialist",
       std::nullopt,
       [](const ScriptedCall& call) -> StepOutcome {
         // The specialist succeeds first, so its step has no error, while the reply of the run is
         // the designer's error alone.
         if (call.key == "designer") return StepFailed{"no canvas"};
         return StepCompleted{.text = "Spec."};
       },
       fail(502, "UI Designer failed: no canvas"),
       {"", "UI Designer failed: no canvas"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    DesignHarness harness;
    harness.flow.answer = test.answer;
    // With a persona chosen, the text has no say in the routing, so "Hi" will do.
    EXPECT_EQ(run_product_design_turn(harness.inputs(test.persona ? "Hi" : both, test.persona)),
              test.reply);
    std::vector<std::string> errors;
    // An unset error is noted as empty text, which is how the expected lists mark a step that
    // succeeded.
    for (const RunUpdate& update : harness.flow.drained())
      if (const auto* finished = std::get_if<StepFinished>(&update))
        errors.push_back(finished->error.value_or(""));
    EXPECT_EQ(errors, test.step_errors);
  }
}

TEST(ProductDesign, ACancelledRunStartsNoTurnAndAStopBetweenTurnsKeepsTheSpecialist) {
  DesignHarness stopped;
  // The stop comes before the turn begins, and the explicit persona below means that routing makes
  // no call either.
  stopped.flow.cancel.request_stop();
  EXPECT_EQ(run_product_design_turn(stopped.inputs("Hi", "designer")),
            Result<std::string>(fail(499, "aborted")));
  EXPECT_TRUE(stopped.flow.calls.empty());
  const auto& updates = stopped.flow.drained();
  // Exactly a start and a finish: the step is shown even though no model was called.
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(std::get<StepStarted>(updates[0]).step_id, "designer");
  // The event's own wording; the returned error above says "aborted".
  EXPECT_EQ(std::get<StepFinished>(updates[1]).error, "cancelled");

  DesignHarness between;
  // The stop is requested from within the specialist's turn, so it is already set when
  // run_product_design_turn looks before the designer. The token in the inputs comes from this
  // same source.
  between.flow.answer = [&between](const ScriptedCall&) -> StepOutcome {
    between.flow.cancel.request_stop();
    return StepCompleted{.text = "Spec only."};
  };
  // The reply comes back as a success and without the "## Product Specialist" heading, which is
  // added only when both have answered.
  EXPECT_EQ(
      run_product_design_turn(between.inputs("Write the PRD and redesign the landing screen")),
      Result<std::string>("Spec only."));
  EXPECT_EQ(between.flow.call_keys(), (std::vector<std::string>{"specialist"}));
}

}  // namespace
}  // namespace vorlik::agent::orchestrator
