#include "agent/run/run_kind.hpp"

#include "records/role_catalogue.hpp"

namespace vorlik::agent {

const KindRoad& kind_road(RunKind kind) {
  switch (kind) {
    case RunKind::build:
      return kBuildRoad;
    case RunKind::chat:
      return kChatRoad;
    case RunKind::founder:
      return kFounderRoad;
    case RunKind::product_design:
      return kProductDesignRoad;
  }
  return kBuildRoad;
}

KindSession kind_session(records::SessionConfig session, std::vector<std::string> specialists) {
  const bool founder_role = records::is_founder_role(session.role);
  return KindSession{std::move(session), std::move(specialists), founder_role};
}

AfterReply founder_role_after_reply(const KindSession& session) {
  return AfterReply{.saves_reply_artifacts = session.founder_role,
                    .syncs_venture_slots = session.founder_role};
}

}  // namespace vorlik::agent
