/*
 * Builds the built-in agents from the role catalogue and the built-in flows from a fixed list,
 * both with the models the settings name, and writes them to the database when they have changed.
 * seed_builtins drives the pass: it builds both lists, hashes their JSON text and compares that
 * with the stored seedHash. On a difference, or with an empty agents table, it replaces the
 * unedited rows of agents, then of flows, and stores the hash last. A failure on the way therefore
 * makes the next call run the pass again.
 */
#include "services/seed.hpp"

#include <algorithm>
#include <set>

#include "db/query.hpp"
#include "db/repos/flows.hpp"
#include "records/role_catalogue.hpp"
#include "services/secrets_encoding.hpp"
#include "settings/settings_store.hpp"

namespace vorlik::services {

namespace {

using records::EffortLevel;
using records::ProviderKind;

// Used by the reviewer agent and by the review step. The word APPROVE must stay the same as
// approve_when in builtin_flow_seeds. Any change of wording changes the hash, so unedited rows are
// replaced at the next seeding.
constexpr std::string_view kReviewGatePrompt =
    "This step gates a review loop. After your review, finish with a single standalone final "
    "line: write exactly `APPROVE` when the change is correct, complete, and safe to keep as-is, "
    "or `REVISE` followed by a numbered list of the specific fixes the implementer must make. The "
    "flow loops back to the implementer until you APPROVE.";

constexpr std::string_view kIndependencePrompt =
    "Run each specialist on its own so their findings stay independent — keep any disagreements "
    "between them instead of smoothing them over. Vorlik saves each one's write-up and evidence "
    "for you automatically.";

// Filled by position in the braced lists below. id, name, role and mode share one type, so
// swapping two of them still compiles and puts the texts in the wrong fields.
struct StepSpec {
  std::string_view id;
  std::string_view name;
  std::string_view role;
  ProviderKind provider;
  std::optional<EffortLevel> effort;
  std::string_view mode;
  std::int64_t max_iterations;
};

// The model comes from the settings, not from the spec, so a new default model reaches each
// built-in step and changes the hash. Prompt, branches and loop are left for the caller to set.
db::FlowStep seed_step(const StepSpec& spec, const settings::EffectiveSettings& settings) {
  db::FlowStep step;
  step.id = spec.id;
  step.name = spec.name;
  step.provider = spec.provider;
  step.model = default_model_for(spec.provider, settings);
  step.effort = spec.effort;
  step.role = spec.role;
  step.max_iterations = spec.max_iterations;
  step.mode = spec.mode;
  step.max_completion_passes = 10;
  return step;
}

struct BranchSpec {
  std::string_view id;
  std::string_view name;
  std::string_view role;
};

// The parent step carries the shared prompt but no role or effort; the work is described by its
// branches, each a "single" step with high effort. The prompt is set on the parent alone and is
// not copied to the branches.
db::FlowStep seed_fan_out_step(std::string_view id, std::string_view name,
                               std::initializer_list<BranchSpec> branches,
                               const settings::EffectiveSettings& settings) {
  db::FlowStep step =
      seed_step({id, name, "", ProviderKind::claude, std::nullopt, "fan-out", 14}, settings);
  step.system_prompt = kIndependencePrompt;
  for (const auto& branch : branches)
    step.branches.push_back(seed_step({branch.id, branch.name, branch.role, ProviderKind::claude,
                                       EffortLevel::high, "single", 14},
                                      settings));
  return step;
}

// This text feeds the hash, not the database. A field added to the built-in agents must be added
// here too, or a change to it alone will not cause a new seeding. Missing effort and temperature
// are written as null, so the set of keys stays the same.
json agent_seed_json(const BuiltinAgent& agent) {
  const auto& a = agent.input;
  return json{{"id", agent.id},
              {"name", a.name},
              {"provider", records::wire_name(a.provider)},
              {"model", a.model},
              {"effort", a.effort ? json(records::wire_name(*a.effort)) : json(nullptr)},
              {"role", a.role},
              {"systemPrompt", a.system_prompt},
              {"maxIterations", a.max_iterations},
              {"temperature", a.temperature ? json(*a.temperature) : json(nullptr)}};
}

json flow_seed_json(const BuiltinFlow& flow) {
  json steps = json::array();
  for (const auto& step : flow.flow.steps) steps.push_back(db::flow_step_to_json(step));
  return json{{"id", flow.id},
              {"name", flow.flow.name},
              {"description", flow.flow.description},
              {"steps", std::move(steps)}};
}

// Only the times tell an edit, not the content: whatever moves updated_at away from created_at
// makes the row count as the user's and keeps it from being replaced.
bool unedited_builtin(bool is_builtin, const std::string& created_at,
                      const std::string& updated_at) {
  return is_builtin && created_at == updated_at;
}

// Deletes the unedited built-ins, then inserts each built-in whose id is missing. A built-in no
// longer in the list thus disappears unless it was edited. Deletions by the user are not looked up
// here, so a deleted built-in agent returns with the next pass.
Result<void> seed_agents(db::Db& db, const std::vector<BuiltinAgent>& builtins) {
  for (const auto& agent : TRY(db::list_agent_rows(db)))
    if (unedited_builtin(agent.is_builtin, agent.created_at, agent.updated_at))
      TRY(db::delete_builtin_agent_row(db, agent.id));
  // Must be read after the deletions: the ids still there belong to edited built-ins and the
  // user's own agents, which must not be inserted over.
  std::set<std::string> present;
  for (const auto& agent : TRY(db::list_agent_rows(db))) present.insert(agent.id);
  for (const auto& builtin : builtins)
    if (!present.contains(builtin.id))
      TRY(db::insert_agent_row(db, builtin.input, builtin.id, true));
  return {};
}

Result<void> seed_flows(db::Db& db, const std::vector<BuiltinFlow>& builtins) {
  for (const auto& flow : TRY(db::list_flow_rows(db)))
    if (unedited_builtin(flow.is_builtin, flow.created_at, flow.updated_at))
      TRY(db::delete_builtin_flow_row(db, flow.id));
  const auto deleted = TRY(db::load_deleted_builtin_flow_ids(db));
  // Ids the user deleted and ids still in the table are treated alike: neither is inserted.
  std::set<std::string> skipped(deleted.begin(), deleted.end());
  for (const auto& flow : TRY(db::list_flow_rows(db))) skipped.insert(flow.id);
  for (const auto& builtin : builtins)
    if (!skipped.contains(builtin.id)) TRY(db::insert_flow_row(db, builtin.flow, builtin.id, true));
  return {};
}

}  // namespace

std::string default_model_for(ProviderKind provider, const settings::EffectiveSettings& s) {
  return s.providers[provider].model;
}

std::vector<BuiltinAgent> builtin_agent_seeds(const settings::EffectiveSettings& settings) {
  std::vector<BuiltinAgent> agents;
  // The outer loop puts engineering roles before founder roles however the catalogue mixes them; a
  // role of another kind gets no agent.
  for (const auto kind : {records::RoleKind::engineering, records::RoleKind::founder}) {
    for (const auto& role : records::kRoleCatalogue) {
      if (role.kind != kind) continue;
      // Common starting values, which the chain below changes for four roles. The model is left
      // out because the provider may still change.
      db::NewAgent input{.name = std::string(role.label),
                         .provider = ProviderKind::claude,
                         .effort = EffortLevel::high,
                         .role = std::string(role.id),
                         .max_iterations = 16};
      if (role.id == "coder") {
        input.provider = ProviderKind::ollama;
        input.max_iterations = 14;
        input.temperature = 0.1;
      } else if (role.id == "reviewer") {
        input.provider = ProviderKind::codex;
        input.max_iterations = 10;
        input.system_prompt = kReviewGatePrompt;
      } else if (role.id == "planner") {
        input.max_iterations = 18;
      } else if (role.id == "heavy-planner") {
        input.max_iterations = 24;
      }
      // Has to follow the chain: "coder" moves to ollama and "reviewer" to codex, and the model
      // must belong to the final provider.
      input.model = default_model_for(input.provider, settings);
      // "heavy-planner" becomes "agent_heavy-planner". Existing rows are matched by this id, so a
      // renamed role would be inserted next to an edited row with the old id.
      agents.push_back({"agent_" + std::string(role.id), std::move(input)});
    }
  }
  return agents;
}

// Flow ids must stay stable: edited rows and the user's deletions are matched by them, so a
// renamed flow would come back after being deleted. Step ids may repeat between flows, as "s_plan"
// does.
std::vector<BuiltinFlow> builtin_flow_seeds(const settings::EffectiveSettings& s) {
  constexpr auto claude = ProviderKind::claude;
  constexpr auto codex = ProviderKind::codex;
  constexpr auto ollama = ProviderKind::ollama;
  constexpr auto high = EffortLevel::high;
  constexpr auto medium = EffortLevel::medium;
  constexpr std::optional<EffortLevel> none;

  // Built ahead of the list because seed_step takes no prompt or loop. `to` must name a step of
  // the flow that uses this one, here the coder "s_exec" of flow_plan_execute_review.
  db::FlowStep review =
      seed_step({"s_review", "Reviewer", "reviewer", codex, high, "single", 10}, s);
  review.system_prompt = kReviewGatePrompt;
  review.loop = db::LoopInput{.to = "s_exec", .approve_when = "APPROVE", .max_loops = 2};

  return {
      {"flow_founder_phase_3",
       {"Founder Phase 3 — Market & Pain",
        "Sizes up the market, the competition, and real customer pain all at once — each backed by "
        "its own evidence — so you get a grounded read on the landscape.",
        {seed_fan_out_step("founder_phase_3", "Market, competitors & pain",
                           {{"market_research", "Market Research", "market-research-agent"},
                            {"competitors", "Competitors", "competitor-agent"},
                            {"customer_pain", "Customer Pain", "customer-pain-agent"}},
                           s)}}},
      {"flow_founder_phase_5",
       {"Founder Phase 5 — Validation Analysis",
        "Reads through your interviews and pressure-tests the results together, so you learn "
        "whether the signal is real before deciding what's next.",
        {seed_fan_out_step(
            "founder_phase_5", "Validation analysis",
            {{"interview_analysis", "Interview Analysis", "interview-analysis-agent"},
             {"validation", "Validation Synthesis", "validation-agent"}},
            s)}}},
      {"flow_claude",
       {"Claude Code",
        "A single Claude Code agent (Coder), end to end.",
        {seed_step({"s_claude", "Claude Code", "coder", claude, none, "single", 14}, s)}}},
      {"flow_codex",
       {"Codex",
        "A single Codex agent (Coder, medium effort).",
        {seed_step({"s_codex", "Codex", "coder", codex, medium, "single", 14}, s)}}},
      {"flow_ollama",
       {"Ollama Cloud",
        "A single Ollama Cloud agent (Coder) with repo tools.",
        {seed_step({"s_ollama", "Ollama", "coder", ollama, none, "single", 14}, s)}}},
      {"flow_plan_build",
       {"Plan → Build",
        "Claude plans, then Ollama implements each plan step with fresh context and completion "
        "checks.",
        {seed_step({"s_plan", "Planner", "planner", claude, high, "single", 18}, s),
         seed_step({"s_build", "Coder", "coder", ollama, high, "plan-executor", 14}, s)}}},
      {"flow_heavy_plan_build",
       {"Heavy Plan → Build",
        "Claude writes an exhaustive, guarded plan (architecture fit, blast radius, edge cases), "
        "then Ollama executes it step by step — the plan is written so a smaller model can follow "
        "it safely.",
        {seed_step({"s_hplan", "Heavy Planner", "heavy-planner", claude, high, "single", 24}, s),
         seed_step({"s_hbuild", "Coder", "coder", ollama, high, "plan-executor", 14}, s)}}},
      {"flow_plan_execute_review",
       {"Plan → Execute → Review",
        "Claude plans, Ollama implements, Codex reviews — looping back to the coder until "
        "approved.",
        {seed_step({"s_plan", "Planner", "planner", claude, high, "single", 18}, s),
         seed_step({"s_exec", "Coder", "coder", ollama, high, "single", 14}, s), review}}},
      {"flow_ollama_plan",
       {"Ollama Plan → Codex Build",
        "An example with the providers flipped: Ollama plans (fast), Codex implements.",
        {seed_step({"s_oplan", "Planner", "planner", ollama, high, "single", 14}, s),
         seed_step({"s_cbuild", "Coder", "coder", codex, medium, "single", 14}, s)}}},
  };
}

std::string seed_hash(const std::vector<BuiltinAgent>& agents,
                      const std::vector<BuiltinFlow>& flows) {
  // Both arrays keep the order of their lists, so reordering the built-ins is enough to change the
  // hash.
  json document = json{{"agents", json::array()}, {"flows", json::array()}};
  for (const auto& agent : agents) document["agents"].push_back(agent_seed_json(agent));
  for (const auto& flow : flows) document["flows"].push_back(flow_seed_json(flow));
  const auto digest = sha256_digest(to_json_text(document));
  return hex_encode(digest.data(), digest.size());
}

Result<void> seed_builtins(db::Db& db, const settings::EffectiveSettings& settings) {
  const auto agents = builtin_agent_seeds(settings);
  const auto flows = builtin_flow_seeds(settings);
  const std::string hash = seed_hash(agents, flows);
  // With no hash stored the comparison is false, so a new database is seeded. The count lets an
  // emptied agents table be refilled under an unchanged hash; the flows table is not counted.
  if (TRY(settings::get_setting_string(db, "seedHash")) == hash &&
      TRY(db::count_agent_rows(db)) > 0)
    return {};
  TRY(seed_agents(db, agents));
  TRY(seed_flows(db, flows));
  // TRY returns on the first error, so the hash is stored only once both tables are done.
  return settings::upsert_setting(db, "seedHash", hash);
}

}  // namespace vorlik::services
