/*
 * Holds the rules that decide what a thread may be: lookups that turn a missing row into a 404,
 * the reading of session settings, and the match between a thread's kind and its flow.
 * validate_thread_flow loads the flow and asks is_founder_flow, which gathers roles through
 * collect_flow_roles and looks them up in the catalogue. Nothing here writes to the database.
 */
#include "services/thread_rules.hpp"

#include "db/repos/flows.hpp"
#include "records/role_catalogue.hpp"

namespace vorlik::services {

Result<db::Project> existing_project(db::Db& db, std::string_view id) {
  // TRY passes on a failed query; an empty optional means the query worked but found no row.
  auto project = TRY(db::get_project_row(db, id));
  if (!project) return fail(404, "Project not found");
  return std::move(*project);
}

Result<db::Thread> existing_thread(db::Db& db, std::string_view id) {
  auto thread = TRY(db::get_thread_row(db, id));
  if (!thread) return fail(404, "Thread not found");
  return std::move(*thread);
}

records::SessionConfig default_thread_session() {
  return records::SessionConfig{records::ProviderKind::claude, "", std::nullopt, false, "coder"};
}

Result<records::SessionConfig> session_from_input(const SessionInput& input) {
  const auto provider = records::parse_provider_kind(input.provider);
  if (!provider) return fail(400, "Invalid request: session.provider is not a valid provider");
  // Stays none when no effort was sent. An empty text counts as sent and is refused.
  std::optional<records::EffortLevel> effort;
  if (input.effort) {
    effort = records::parse_effort_level(*input.effort);
    if (!effort) return fail(400, "Invalid request: session.effort is not a valid effort");
  }
  return records::SessionConfig{*provider, input.model, effort, input.fast, input.role};
}

void collect_flow_roles(const db::FlowStep& step, std::vector<std::string>& roles) {
  // The step's own role is left out: a coder step with icp-agent and gtm-agent branches adds just
  // those two.
  if (step.mode == "fan-out") {
    for (const auto& branch : step.branches) collect_flow_roles(branch, roles);
    return;
  }
  if (!step.role.empty()) roles.push_back(step.role);
}

bool is_founder_flow(const std::vector<db::FlowStep>& steps) {
  std::vector<std::string> roles;
  for (const auto& step : steps) collect_flow_roles(step, roles);
  // Without this, a flow with no roles would run through the loop below unopposed and count as a
  // founder flow.
  if (roles.empty()) return false;
  for (const auto& role : roles) {
    const auto* known = records::find_role(role);
    if (known == nullptr || known->kind != records::RoleKind::founder) return false;
  }
  return true;
}

Result<std::optional<std::string>> validate_thread_flow(db::Db& db, db::ThreadKind kind,
                                                        const std::optional<std::string>& flow_id) {
  if (!flow_id) return std::nullopt;
  // Refused before the lookup: such a thread runs no flow, known or not.
  if (kind == db::ThreadKind::product_design)
    return fail(400, "Product Design threads cannot run flows");
  const auto flow = TRY(db::get_flow_row(db, *flow_id));
  if (!flow) return fail(404, "Flow not found");
  // A flow without roles is not a founder flow, so it fits a build thread and is refused for a
  // founder one.
  const bool founder = is_founder_flow(flow->steps);
  if (kind == db::ThreadKind::build && founder)
    return fail(400, "Build threads cannot run founder flows");
  if (kind == db::ThreadKind::founder && !founder)
    return fail(400, "Founder threads require a founder flow");
  return flow_id;
}

bool is_chat_thread(const db::Thread& thread) {
  return thread.kind == db::ThreadKind::build && !thread.flow_id && thread.session &&
         thread.session->role == "assistant";
}

}  // namespace vorlik::services
