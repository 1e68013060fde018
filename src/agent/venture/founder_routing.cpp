/*
 * Picks the primary role and the supporting specialists for a founder's message. The prompt is
 * first stripped of rerouting phrases, then tried against a named journey phase, the fixed rules
 * and the keyword rules, in that order, and the first stage that decides ends the search. When all
 * three stay silent a model is asked, and its reply is reduced to a founder role id or to idea
 * intake. Compiled patterns sit in one cache behind a mutex, shared by all calls.
 */
#include "agent/venture/founder_routing.hpp"

#include <array>
#include <map>
#include <mutex>
#include <utility>

#include "agent/venture/model_router.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"
#include "db/repos/agents.hpp"
#include "records/role_catalogue.hpp"

namespace vorlik::agent {
namespace {

constexpr std::string_view kIdeaIntake = "idea-intake-agent";
// The reply is checked against the role catalogue, not against this text, so an id listed here
// that is no founder role there ends in idea intake.
constexpr std::string_view kRouterInstructions =
    "Route the founder's latest message to exactly one canonical founder role id. Valid ids: "
    "idea-intake-agent, problem-framing-agent, icp-agent, customer-discovery-agent, "
    "lead-finder-agent, interview-analysis-agent, market-research-agent, competitor-agent, "
    "customer-pain-agent, positioning-agent, business-model-agent, gtm-agent, validation-agent, "
    "landing-page-agent, outreach-agent, experiment-design-agent, mvp-scope-agent, prd-agent, "
    "ux-flow-agent, technical-feasibility-agent, risk-agent, investor-narrative-agent, "
    "build-readiness-agent. Return only the role id.";

// The pattern is a plain phase digit in kPhaseRows and a regular expression in the other two
// tables. Unused specialist slots stay empty and are skipped by route_of.
struct RoleRule {
  std::string_view pattern;
  std::string_view primary;
  std::array<std::string_view, 3> specialists{};
};

// One row for each digit the phase expression can capture, 0 to 8.
constexpr std::array<RoleRule, 9> kPhaseRows = {{
    {"0", "idea-intake-agent"},
    {"1", "idea-intake-agent"},
    {"2", "problem-framing-agent", {"icp-agent"}},
    {"3", "market-research-agent", {"competitor-agent", "customer-pain-agent"}},
    {"4",
     "customer-discovery-agent",
     {"lead-finder-agent", "experiment-design-agent", "validation-agent"}},
    {"5", "interview-analysis-agent", {"validation-agent"}},
    {"6", "positioning-agent", {"business-model-agent", "gtm-agent", "risk-agent"}},
    {"7", "mvp-scope-agent", {"prd-agent", "ux-flow-agent", "technical-feasibility-agent"}},
    {"8", "build-readiness-agent"},
}};

// The first match wins and brings its own specialists: "is this a real problem" gives
// problem-framing-agent with customer-pain-agent, and the keyword table is not read.
constexpr std::array<RoleRule, 3> kFixedRules = {{
    {R"((?i)\b(real|actual) problem\b)", "problem-framing-agent", {"customer-pain-agent"}},
    {R"((?i)\bhow (do|should|can) (i|we) validate\b|\bvalidate (this|the idea)\b)",
     "validation-agent",
     {"customer-discovery-agent"}},
    {R"((?i)\bwhat should the landing page (say|contain)\b|\blanding page (copy|say|message|messaging)\b)",
     "landing-page-agent",
     {"positioning-agent"}},
}};

// Row order is behaviour here: the first matching row names the primary role and later matches
// become specialists. The broad idea words come last, so they lead only when nothing above
// matched: "pricing model for my startup" gives business-model-agent with idea-intake-agent behind
// it. Each role has one row, so no route lists a role twice.
constexpr std::array<RoleRule, 23> kKeywordRules = {{
    {R"((?i)\b(interview script|interview questions?|discovery questions?|customer discovery|survey design)\b)",
     "customer-discovery-agent"},
    {R"((?i)\b(lead list|find leads?|people to interview|prospects?|recruit interviewees?|qualified contacts?)\b)",
     "lead-finder-agent"},
    {R"((?i)\b(analy[sz]e interviews?|analy[sz]e[\w\s,'-]{1,40}interviews?|transcript analysis|interview findings?|synthesi[sz]e transcripts?)\b)",
     "interview-analysis-agent"},
    {R"((?i)\b(market research|market size|tam|sam|som|market trends?|category research)\b)",
     "market-research-agent"},
    {R"((?i)\b(competitors?|alternatives?|landscape|differentiat\w*|market players?)\b)",
     "competitor-agent"},
    {R"((?i)\b(customer pain|pain point|complaint|review mining|tickets?)\b)",
     "customer-pain-agent"},
    {R"((?i)\b(icp|ideal customer|persona|segment|buyer|early adopter)\b)", "icp-agent"},
    {R"((?i)\b(problem|problem statement|real problem|reframe)\b)", "problem-framing-agent"},
    {R"((?i)\b(validate|validation|experiment|test demand|signal)\b)", "validation-agent"},
    {R"((?i)\b(mvp|minimum viable|scope|cut feature|first build)\b)", "mvp-scope-agent"},
    {R"((?i)\b(build readiness|ready to build|build verdict|go to build)\b)",
     "build-readiness-agent"},
    {R"((?i)\b(positioning|category frame|value proposition|differentiated message)\b)",
     "positioning-agent"},
    {R"((?i)\b(business model|revenue model|unit economics|pricing model)\b)",
     "business-model-agent"},
    {R"((?i)\b(go.to.market|gtm|acquisition channel|distribution strategy)\b)", "gtm-agent"},
    {R"((?i)\b(landing page|waitlist page|demand page)\b)", "landing-page-agent"},
    {R"((?i)\b(outreach|cold email|recruiting message|contact sequence)\b)", "outreach-agent"},
    {R"((?i)\b(experiment design|experiment spec|decision threshold|success threshold)\b)",
     "experiment-design-agent"},
    {R"((?i)\b(prd|product requirements?|requirements document)\b)", "prd-agent"},
    {R"((?i)\b(ux flow|user flow|interaction flow|screen flow)\b)", "ux-flow-agent"},
    {R"((?i)\b(technical feasibility|architecture feasibility|implementation risk|technical spike)\b)",
     "technical-feasibility-agent"},
    {R"((?i)\b(risk register|venture risk|risk assessment|mitigation plan)\b)", "risk-agent"},
    {R"((?i)\b(investor narrative|pitch narrative|fundraising story|investor memo)\b)",
     "investor-narrative-agent"},
    {R"((?i)\b(idea|concept|startup|I want to build)\b)", "idea-intake-agent"},
}};

// The cache key is the address alone, so a pattern must view a constant that lives as long as the
// process; a reused buffer could find another pattern's expression. The returned reference stays
// valid after the lock is released because std::map does not move its nodes and nothing is erased.
const Regex& compiled(std::string_view pattern) {
  // Every pattern is a constant of this file, so each compiles; keyed by address.
  static std::mutex mutex;
  static std::map<const char*, Regex> cache;
  std::lock_guard lock(mutex);
  auto found = cache.find(pattern.data());
  if (found == cache.end())
    found = cache.emplace(pattern.data(), Regex::compile(pattern).value()).first;
  return found->second;
}

// A match that fails with an error counts as no match, and the search goes on to the next rule.
bool matches(std::string_view pattern, std::string_view text) {
  return compiled(pattern).is_match(text).value_or(false);
}

FounderRoute route_of(const RoleRule& rule) {
  FounderRoute route{.primary = std::string(rule.primary)};
  for (auto specialist : rule.specialists)
    if (!specialist.empty()) route.specialists.emplace_back(specialist);
  return route;
}

// Removes the complaint about an earlier route so that only the request itself is matched: "wrong
// agent, who are our competitors?" becomes ", who are our competitors?".
std::string routing_text(std::string_view prompt) {
  constexpr std::string_view reroute =
      R"((?i)\b(that'?s not what i meant|wrong (agent|route)|re.?route|different specialist)\b)";
  auto rest = compiled(reroute).replace_all(prompt, "");
  // When only blanks remain, or the replacement fails, the whole prompt is used, so a bare "wrong
  // agent" still gives the later stages some text.
  if (rest && !trim(*rest).empty()) return std::move(*rest);
  return std::string(prompt);
}

// The router's provider and model: the session's when it names a model, else the co-founder
// template's, else the first coder's, else the first template's.
std::pair<records::ProviderKind, std::string> router_choice(const FounderRouteInput& input) {
  if (!trim(input.session.model).empty()) return {input.session.provider, input.session.model};
  auto agents = db::list_agent_rows(*input.db);
  // A failed query and an empty table end alike: the session's provider with an empty model name.
  if (!agents || agents->empty()) return {input.session.provider, ""};
  const db::Agent* chosen = nullptr;
  // chosen points into the agents list, so the provider and model are copied out before that list
  // goes away.
  for (const auto& agent : *agents)
    if (agent.id == "agent_cofounder-agent") chosen = &agent;
  // The null test keeps the template found above and makes the first coder win over later ones.
  for (const auto& agent : *agents)
    if (chosen == nullptr && agent.role == "coder") chosen = &agent;
  if (chosen == nullptr) chosen = &agents->front();
  return {chosen->provider, chosen->model};
}

std::string ask_router(const FounderRouteInput& input) {
  // The question below only views the model name, so this pair has to outlive the call.
  const auto [provider, model] = router_choice(input);
  const auto reply = ask_router_model(RouterRun{.settings = input.settings,
                                                .work_root = input.work_root,
                                                .login_env = input.login_env,
                                                .db = input.db,
                                                .cancel = input.cancel,
                                                .run_step = input.run_step},
                                      {.provider = provider,
                                       .model = model,
                                       .instructions = kRouterInstructions,
                                       .message = input.prompt});
  if (!reply) return std::string(kIdeaIntake);
  // The id may stand anywhere in the reply, so a whole sentence around it does no harm. The
  // comparison is case-sensitive, and if several ids appear the catalogue's order decides, not
  // their place in the reply.
  for (const auto& role : records::kRoleCatalogue) {
    if (role.kind == records::RoleKind::founder && reply->find(role.id) != std::string::npos)
      return std::string(role.id);
  }
  return std::string(kIdeaIntake);
}

}  // namespace

std::optional<FounderRoute> route_founder_by_rules(std::string_view prompt) {
  const std::string text = routing_text(prompt);
  auto phase = compiled(R"((?i)founder journey phase\s+([0-8]))").find(text);
  // The outer test drops a failed search, the inner one a search that found nothing; both go on to
  // the rules.
  if (phase && *phase) {
    const auto digit = (*phase)->group(text, 1).value_or("");
    for (const auto& row : kPhaseRows)
      if (row.pattern == digit) return route_of(row);
  }
  for (const auto& rule : kFixedRules)
    if (matches(rule.pattern, text)) return route_of(rule);
  std::optional<FounderRoute> route;
  // There is no early exit, since later rows still add specialists: "prd and ux flow for the mvp"
  // gives mvp-scope-agent, then prd-agent and ux-flow-agent, in table order and not in the order
  // of the words.
  for (const auto& rule : kKeywordRules) {
    if (!matches(rule.pattern, text)) continue;
    if (!route) {
      route = FounderRoute{.primary = std::string(rule.primary)};
    } else {
      route->specialists.emplace_back(rule.primary);
    }
  }
  return route;
}

FounderRoute route_founder_role(const FounderRouteInput& input) {
  if (auto route = route_founder_by_rules(input.prompt)) return std::move(*route);
  // The model names one role only, so a route made here has no specialists.
  return FounderRoute{.primary = ask_router(input)};
}

}  // namespace vorlik::agent
