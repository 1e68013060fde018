/*
 * Answers one message of a product-design thread with one or two model turns. The message is first
 * routed to a persona by explicit choice, hint words or a small router model; then a prompt is
 * assembled from the thread, the artifact table and the workspace paths, and handed to the
 * caller's step runner. When both personas answer, they run one after the other, because the
 * specialist's reply is part of the designer's prompt. Progress goes out as events on the run's
 * queue, while the reply or the error is returned to the caller.
 */
#include "agent/venture/product_design.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "agent/orchestrator/role_prompts.hpp"
#include "agent/orchestrator/role_skills.hpp"
#include "agent/orchestrator/step_call.hpp"
#include "agent/venture/model_router.hpp"
#include "core/overloaded.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "db/repos/artifacts.hpp"
#include "services/artifacts_store.hpp"

namespace vorlik::agent::orchestrator {
namespace {

// The role selects the system prompt and the skills, the label is shown in events and failure
// messages, the step key names the run step, and the job opens the user prompt.
struct PersonaProfile {
  std::string_view role;
  std::string_view label;
  std::string_view step_key;
  std::string_view job;
};

// `<workspace>` stays as literal text here; the real path reaches the model in the "Artifact
// workspace" section of the same prompt.
constexpr PersonaProfile kSpecialist{
    "product-specialist", "Product Specialist", "specialist",
    "You are the PRODUCT SPECIALIST in this product-discovery conversation. This is an "
    "interactive session, not a one-shot deliverable: keep your turn focused on the user's latest "
    "message, and when requirements are ambiguous, ask the clarifying questions and stop — the "
    "user answers in the next turn. When the direction is clear, capture it in the spec artifact "
    "(create or update `<workspace>/specs/<kebab-slug>.md`, first line an `# H1` title). When the "
    "user asks for a build prompt — or a spec is clearly build-ready and you judge it useful — "
    "write a self-contained build prompt to `<workspace>/prompts/<kebab-slug>.md`. Iterate on "
    "existing artifacts rather than forking new slugs unless the user asks for something new. "
    "Always end your reply by naming the artifact file(s) you created or updated (or say you "
    "changed none). The repository is strictly read-only reference material — never create, "
    "modify, or delete anything inside it."};

// The prompt test compares this text word for word, so a change of wording has to be made there
// too.
constexpr PersonaProfile kDesigner{
    "ui-designer", "UI Designer", "designer",
    "You are the PRODUCT/UI DESIGNER in this product-discovery conversation. This is an "
    "interactive session, not a one-shot deliverable: keep your turn focused on the user's latest "
    "message, and when the visual direction is ambiguous, ask the clarifying questions and stop — "
    "the user answers in the next turn. When there is enough direction, create or revise the "
    "HTML/CSS prototype in your workspace (`<workspace>/<kebab-slug>/` with an index.html entry; "
    "iterate in place rather than forking new slugs unless asked). Always end your reply by "
    "naming the prototype folder(s) you created or updated (or say you changed none). The "
    "repository is strictly read-only reference material — never create, modify, or delete "
    "anything inside it."};

// Case is ignored and the word boundaries at both ends admit whole words only: "spec" is a hint,
// "specs" is not. A plural counts only where it is spelled out, as in "user stories".
constexpr std::string_view kSpecialistHints =
    R"((?i)\b(spec|scope|requirement|user stor(y|ies)|acceptance criteria|prd|feature|prioriti[sz]e|edge case|build prompt|prompt for|roadmap|discovery|problem statement)\b)";
// "mockup" and "mock-up" both match. The bare word "design" does not: it counts only in "design
// the" or "page design", so that talk of design in general is left to the router.
constexpr std::string_view kDesignerHints =
    R"((?i)\b(prototype|mock-?up|wireframe|screen|layout|visual|design the|redesign|html|css|page design|ui for|look and feel|style|theme|component library)\b)";

constexpr std::string_view kRouterModel = "gpt-oss:120b";
// The three words asked for here are tied to the substrings that ask_router looks for; change them
// together.
constexpr std::string_view kRouterInstructions =
    "You route a user's message in a product-discovery chat to the right persona. specialist = "
    "product thinking: requirements, scope, specs, user stories, acceptance criteria, build "
    "prompts. designer = visual work: HTML/CSS prototypes, screens, layout, styling. both = the "
    "message clearly needs spec work AND new/updated visuals. Answer with exactly one word: "
    "\"specialist\", \"designer\", or \"both\".";

constexpr std::uint64_t kPersonaIterations = 100;

const PersonaProfile& profile(DiscoveryPersona persona) {
  return persona == DiscoveryPersona::specialist ? kSpecialist : kDesigner;
}

struct HintRegexes {
  Regex specialist;
  Regex designer;
};

const HintRegexes& hint_regexes() {
  // Both patterns are constants of this file, so they compile; once per process.
  static const HintRegexes compiled{Regex::compile(kSpecialistHints).value(),
                                    Regex::compile(kDesignerHints).value()};
  return compiled;
}

// A match that ends in an error counts as no hint, so routing carries on with the other pattern or
// the router instead of failing the turn.
bool matches(const Regex& regex, std::string_view text) {
  return regex.is_match(text).value_or(false);
}

PersonaRoute ask_router(const DiscoveryTurnInputs& inputs) {
  // The router lives on Ollama: when it is not set up, no part of the message is sent anywhere
  // and the specialist answers, as after a router that fails.
  const auto answer = ask_router_model(RouterRun{.settings = inputs.settings,
                                                 .work_root = inputs.repo_path,
                                                 .login_env = inputs.login_env,
                                                 .db = inputs.db,
                                                 .cancel = inputs.cancel,
                                                 .run_step = inputs.run_step},
                                       {.provider = records::ProviderKind::ollama,
                                        .model = kRouterModel,
                                        .instructions = kRouterInstructions,
                                        .message = inputs.message});
  // No answer is not an error for the user: the turn goes on with the specialist.
  if (!answer) return PersonaRoute::specialist;
  // The reply is searched, not compared, so extra words and capitals do no harm: "The UI
  // Designer." gives designer and "BOTH, surely." gives both. "both" is looked for first, so it
  // wins over a persona named beside it. A reply with neither word, such as "maybe", falls through
  // to the specialist.
  const std::string lowered = to_lower(*answer);
  if (lowered.find("both") != std::string::npos) return PersonaRoute::both;
  if (lowered.find("designer") != std::string::npos) return PersonaRoute::designer;
  return PersonaRoute::specialist;
}

// The label is only for the model to read and is not the folder name; a kind without a label of
// its own, such as "file", is listed under "Artifacts".
std::string_view group_label(std::string_view kind) {
  if (kind == "spec") return "Specs";
  if (kind == "prompt") return "Build prompts";
  if (kind == "prototype") return "Prototypes";
  if (kind == "image") return "Images";
  if (kind == "document") return "Documents";
  if (kind == "link") return "Saved links";
  return "Artifacts";
}

// Where the store keeps the artifact inside the workspace; a prototype is its folder.
std::string listed_path(const db::Artifact& artifact) {
  auto relative = services::artifact_relative_path(artifact.kind, artifact.slug);
  // The table admits only kinds the store knows; anything else would sit with the documents.
  if (!relative) return fmt::format("documents/{}.md", artifact.slug);
  // The trailing slash marks a folder: the prototype "checkout" is listed as "checkout/", while
  // the spec "cart" is listed as "specs/cart.md".
  return artifact.kind == "prototype" ? *relative + "/" : *relative;
}

std::string existing_artifacts_section(const DiscoveryTurnInputs& inputs) {
  auto rows = db::list_project_artifact_rows(*inputs.db, inputs.project_id, std::nullopt);
  // A listing that fails leaves the personas to look for themselves.
  if (!rows || rows->empty())
    return "# Existing artifacts\nNone yet — this project has no artifacts.";
  const std::string workspace = path_to_text(inputs.workspace);
  std::vector<std::string> lines;
  for (const auto& artifact : *rows) {
    lines.push_back(fmt::format("- [{}] \"{}\" — {}/{}", group_label(artifact.kind), artifact.title,
                                workspace, listed_path(artifact)));
  }
  return fmt::format(
      "# Existing artifacts\nArtifacts already in this project's workspace (read them before "
      "creating new ones; prefer iterating in place):\n{}",
      fmt::join(lines, "\n"));
}

// Both personas get the same model, folders and limits from the inputs; only the role's system
// prompt, its skills and the user prompt differ. The provider is used here to pick the system
// prompt, but it does not travel in the request: the caller passes it to the step runner
// separately.
StepRequest persona_request(const DiscoveryTurnInputs& inputs, const PersonaProfile& persona,
                            std::string prompt) {
  StepRequest request;
  request.prompt = std::move(prompt);
  request.system_prompt = role_prompt(persona.role, inputs.session.provider);
  request.model = inputs.session.model;
  request.repo_root = inputs.repo_path;
  request.role_skills = role_skill_dirs(persona.role);
  request.settings = inputs.settings;
  request.login_env = inputs.login_env;
  request.db = inputs.db;
  request.additional_readable_folder = inputs.uploads_folder;
  // The personas write their own files, into the workspace only.
  request.artifacts_folder = inputs.workspace;
  request.fast = inputs.session.fast;
  request.effort = inputs.session.effort;
  request.max_iterations = kPersonaIterations;
  request.cancel = inputs.cancel;
  return request;
}

}  // namespace

// The choice is compared exactly, so "Designer", "auto" and an unset value all count as automatic
// and fall through to the hints.
PersonaRoute route_discovery_persona(const DiscoveryTurnInputs& inputs) {
  if (inputs.persona == "designer") return PersonaRoute::designer;
  if (inputs.persona == "specialist") return PersonaRoute::specialist;
  // Both patterns are tried before anything is decided, since a hit in each means both personas:
  // "A wireframe and the acceptance criteria of a feature" hits "wireframe" in one and "acceptance
  // criteria" in the other.
  const bool designer = matches(hint_regexes().designer, inputs.message);
  const bool specialist = matches(hint_regexes().specialist, inputs.message);
  if (designer && specialist) return PersonaRoute::both;
  if (designer) return PersonaRoute::designer;
  if (specialist) return PersonaRoute::specialist;
  // Only a message without any hint costs an extra model call.
  return ask_router(inputs);
}

// Builds the sections in a fixed order, separated by a blank line. The conversation and the
// specialist's take are left out together with their headings when they are blank, so the model
// never sees an empty section.
std::string discovery_prompt(const DiscoveryTurnInputs& inputs, DiscoveryPersona persona,
                             std::optional<std::string_view> take) {
  std::vector<std::string> parts;
  parts.push_back(fmt::format("# Your job in this turn\n{}", profile(persona).job));
  if (const std::string_view conversation = trim(inputs.conversation); !conversation.empty())
    parts.push_back(fmt::format("# Conversation so far\n{}", conversation));
  parts.push_back(fmt::format("# The user's message\n{}", trim(inputs.message)));
  if (take && !trim(*take).empty()) {
    parts.push_back(fmt::format("# The Product Specialist's take on this message (same turn)\n{}",
                                trim(*take)));
  }
  // The table is read anew for each prompt, so the designer's prompt lists whatever rows exist
  // once the specialist has finished.
  parts.push_back(existing_artifacts_section(inputs));
  // The numbered placeholder puts the one workspace path in four places. The layout described here
  // has to agree with the paths that listed_path takes from the store, or new files would land
  // apart from the listed ones.
  parts.push_back(fmt::format(
      "# Artifact workspace\nYour workspace is {0} — an app-managed folder outside the "
      "repository; the user browses it in the app's Artifacts tab.\n- Specs: "
      "{0}/specs/<kebab-slug>.md (markdown, first line an `# H1` title)\n- Build prompts: "
      "{0}/prompts/<kebab-slug>.md (markdown, first line an `# H1` title)\n- Prototypes: "
      "{0}/<kebab-slug>/ with an index.html entry (never inside specs/ or prompts/)",
      path_to_text(inputs.workspace)));
  parts.push_back(fmt::format(
      "# Repository context\nThe product's repository is \"{}\" at {}. Read anything in it to "
      "ground your work — domain vocabulary, existing screens, design tokens — but treat it as "
      "strictly read-only.",
      inputs.repo_name, path_to_text(inputs.repo_path)));
  return fmt::format("{}", fmt::join(parts, "\n\n"));
}

// Every return path after StepStarted pushes one StepFinished for the same step, so a reader of
// the queue does not see a step left open.
Result<std::string> run_product_discovery_turn(const DiscoveryTurnInputs& inputs,
                                               DiscoveryPersona persona,
                                               std::optional<std::string_view> take) {
  const PersonaProfile& chosen = profile(persona);
  const std::string key(chosen.step_key);
  push_event(inputs.events, StepStarted{
                                .step_id = key,
                                .name = std::string(chosen.label),
                                .model = inputs.session.model,
                                .iteration = 1,
                                .effort = inputs.session.effort,
                                .provider = inputs.session.provider,
                            });
  // Checked after the start event, so a run stopped earlier still shows which persona was due, yet
  // no prompt is built and no model is called. The event says "cancelled", while the returned
  // error says "aborted".
  if (inputs.cancel.stop_requested()) {
    push_event(inputs.events, StepFinished{.step_id = key, .error = "cancelled"});
    return fail(499, "aborted");
  }
  // Declared outside the block so that the outcome outlives the sinks.
  StepOutcome outcome;
  {
    // The sinks hold producers of the queue; they go when the call has ended.
    const StepSinks sinks = make_step_sinks(inputs.events, key);
    outcome =
        inputs.run_step(persona_request(inputs, chosen, discovery_prompt(inputs, persona, take)),
                        sinks, inputs.session.provider);
  }
  // There is no catch-all branch: a new alternative of StepOutcome needs its own handling here.
  return std::visit(
      Overloaded{
          [&](StepCompleted& done) -> Result<std::string> {
            // A reply of nothing but whitespace becomes the placeholder text; any other reply is
            // kept as it came, without trimming.
            std::string output = trim(done.text).empty() ? std::string(kNoOutput) : done.text;
            // The text goes out before the step is closed, and it is the same text that is
            // returned.
            push_event(inputs.events, OutputSet{key, output});
            push_event(inputs.events,
                       StepFinished{.step_id = key, .usage = done.usage, .ok = true});
            return output;
          },
          [&](StepCancelled&) -> Result<std::string> {
            // Whatever the cancelled outcome carries is dropped; the caller gets only the error.
            push_event(inputs.events, StepFinished{.step_id = key, .error = "aborted"});
            return fail(499, "aborted");
          },
          [&](StepFailed& failed) -> Result<std::string> {
            // An empty message is taken as a stop and gives 499. Otherwise the label is put in
            // front and the status kept: "rate limited" with 429 becomes 429 "Product Specialist
            // failed: rate limited", and the same failure without a status would be 502.
            const AppError error =
                failed.message.empty()
                    ? AppError{499, "aborted"}
                    : AppError{failed.status.value_or(502),
                               fmt::format("{} failed: {}", chosen.label, failed.message)};
            push_event(inputs.events, StepFinished{.step_id = key, .error = error.message});
            return std::unexpected(error);
          },
      },
      outcome);
}

Result<std::string> run_product_design_turn(const DiscoveryTurnInputs& inputs) {
  switch (route_discovery_persona(inputs)) {
    case PersonaRoute::specialist:
      return run_product_discovery_turn(inputs, DiscoveryPersona::specialist, std::nullopt);
    case PersonaRoute::designer:
      return run_product_discovery_turn(inputs, DiscoveryPersona::designer, std::nullopt);
    case PersonaRoute::both:
      break;
  }
  // Reached only when both personas are to answer; a single persona has already returned its reply
  // without a heading.
  auto specialist = run_product_discovery_turn(inputs, DiscoveryPersona::specialist, std::nullopt);
  // Covers two cases: a failed specialist ends the run with its error, and a stop that arrives
  // after its reply returns that reply as a success, without starting the designer.
  if (!specialist || inputs.cancel.stop_requested()) return specialist;
  // The designer only borrows the specialist's text, so that result has to stay alive until this
  // call returns.
  auto designer = run_product_discovery_turn(inputs, DiscoveryPersona::designer, *specialist);
  // The run then ends with the designer's error. The specialist's reply is not part of the result,
  // though it has already gone out as an event.
  if (!designer) return designer;
  return fmt::format("## Product Specialist\n{}\n\n## UI Designer\n{}", *specialist, *designer);
}

}  // namespace vorlik::agent::orchestrator
