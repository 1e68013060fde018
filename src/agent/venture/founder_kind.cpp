#include "agent/venture/founder_routing.hpp"
#include "agent/venture/venture_roads.hpp"
#include "records/role_catalogue.hpp"

// A founder thread sends each message to one founder role, with specialist roles beside it,
// unless its session already names a founder role; it then runs as a build thread in that role.
namespace vorlik::agent {
namespace {

constexpr std::string_view kRouterRole = "founder-router";

KindSession founder_session(const RunDriveInput& input) {
  records::SessionConfig session = effective_session(input.thread, input.request_session);
  if (session.role != kRouterRole && records::is_founder_role(session.role))
    return KindSession{std::move(session)};
  FounderRoute route = route_founder_role(FounderRouteInput{
      .prompt = input.prompt,
      .session = session,
      .settings = input.settings,
      .db = input.db,
      .work_root = input.work_root,
      .login_env = input.login_env,
      .cancel = input.live_run->cancel.token(),
      .run_step = input.run_step,
  });
  session.role = std::move(route.primary);
  return KindSession{std::move(session), std::move(route.specialists)};
}

}  // namespace

KindRoad founder_road(const PendingScorecards& pending) {
  KindRoad road = founder_role_build_road(pending);
  road.session = founder_session;
  return road;
}

}  // namespace vorlik::agent
