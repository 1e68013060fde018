/*
 * Decides what a message will run before its task starts. plan_run loads the rows and
 * plan_for_thread adds the road and the saved flow; check_run_providers then goes over the
 * finished plan. Missing rows fail the call, while a missing flow, an empty flow or an
 * unconfigured provider is kept in the plan's refusal for the run to report.
 */
#include "agent/run/run_plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "agent/engine/run_records.hpp"
#include "agent/providers/run_provider.hpp"
#include "db/repos/flows.hpp"

namespace vorlik::agent {
namespace {

using records::ProviderKind;

// The result points into the flow's own steps, so the flow must outlive it.
std::vector<const db::FlowStep*> flow_steps(const db::Flow& flow) {
  return unique_flow_steps(std::span<const db::FlowStep>(flow.steps));
}

// "This run needs providers …" naming every unusable provider once, in step order.
std::optional<AppError> missing_providers(const settings::EffectiveSettings& settings,
                                          const std::vector<ProviderKind>& providers) {
  // Holds configured providers as well, so steps using claude, openai, claude check claude once.
  std::vector<ProviderKind> seen;
  std::vector<std::string_view> missing;
  for (ProviderKind provider : providers) {
    if (std::ranges::find(seen, provider) != seen.end()) continue;
    seen.push_back(provider);
    if (!provider_is_configured(settings, provider))
      missing.push_back(provider_display_name(provider));
  }
  if (missing.empty()) return std::nullopt;
  return AppError{400, fmt::format("This run needs providers that aren't set up yet: {}. "
                                   "Configure them in Settings → Providers, or switch to a "
                                   "different provider.",
                                   fmt::join(missing, ", "))};
}

}  // namespace

Result<RunPlan> plan_run(db::Db& db, const RunRequest& request, const KindRoads& roads) {
  auto thread = TRY(db::get_thread_row(db, request.thread_id));
  if (!thread) return fail(404, "Thread not found");
  auto project = TRY(db::get_project_row(db, thread->project_id));
  if (!project) return fail(404, "Project not found");
  return plan_for_thread(db, std::move(*thread), std::move(*project), request, roads);
}

Result<RunPlan> plan_for_thread(db::Db& db, db::Thread thread, db::Project project,
                                const RunRequest& request, const KindRoads& roads) {
  SharedRoad road = road_for(roads, thread);
  // Read before the road is moved into the plan, which leaves the local pointer null.
  const bool runs_saved_flows = road->runs_saved_flows;
  RunPlan plan{.thread = std::move(thread), .project = std::move(project), .road = std::move(road)};
  if (!runs_saved_flows) return plan;
  const auto flow_id = requested_flow_id(plan.thread, request.flow_id, request.session.has_value());
  if (!flow_id) return plan;
  plan.flow = TRY(db::get_flow_row(db, *flow_id));
  // Kept in the plan instead of failing the call, so that the run can still store the user's
  // message first.
  if (!plan.flow) {
    plan.refusal = AppError{404, "Selected flow no longer exists."};
  } else if (flow_steps(*plan.flow).empty()) {
    plan.refusal = AppError{400, fmt::format("Flow \"{}\" has no steps.", plan.flow->name)};
  }
  return plan;
}

void check_run_providers(RunPlan& plan, const RunRequest& request,
                         const settings::EffectiveSettings& settings) {
  // Going on would overwrite the reason, and a plan whose flow is gone would be checked against
  // its session's provider instead.
  if (plan.refusal) return;
  std::vector<ProviderKind> providers;
  if (plan.flow) {
    for (const db::FlowStep* step : flow_steps(*plan.flow)) providers.push_back(step->provider);
  } else {
    providers.push_back(effective_session(plan.thread, request.session).provider);
  }
  plan.refusal = missing_providers(settings, providers);
}

bool run_uses_chatgpt(const RunPlan& plan, const RunRequest& request) {
  if (plan.refusal) return false;
  if (plan.flow) {
    return std::ranges::any_of(flow_steps(*plan.flow), [](const db::FlowStep* step) {
      return step->provider == ProviderKind::chatgpt;
    });
  }
  // No default is needed here as in effective_session: that default is claude, so having no
  // session gives false either way.
  const auto& session = request.session ? request.session : plan.thread.session;
  return session && session->provider == ProviderKind::chatgpt;
}

records::SessionConfig effective_session(const db::Thread& thread,
                                         const std::optional<records::SessionConfig>& requested) {
  if (requested) return *requested;
  if (thread.session) return *thread.session;
  return records::SessionConfig{.provider = ProviderKind::claude, .role = "coder"};
}

std::optional<std::string> requested_flow_id(const db::Thread& thread,
                                             const std::optional<std::string>& request_flow_id,
                                             bool request_has_session) {
  // With the thread on flow A, a plain request runs A, a request with a session runs none, and a
  // request naming B runs B with or without a session.
  if (request_flow_id) return request_flow_id;
  if (!request_has_session) return thread.flow_id;
  return std::nullopt;
}

}  // namespace vorlik::agent
