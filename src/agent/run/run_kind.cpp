/*
 * Maps a thread to its road by its kind, except that build threads are split between chat and
 * build by is_chat_thread.
 */
#include "agent/run/run_kind.hpp"

#include "services/thread_rules.hpp"

namespace vorlik::agent {

SharedRoad road_for(const KindRoads& roads, const db::Thread& thread) {
  if (thread.kind == db::ThreadKind::build)
    return services::is_chat_thread(thread) ? roads.chat : roads.build;
  const auto found = roads.others.find(thread.kind);
  return found == roads.others.end() ? roads.build : found->second;
}

}  // namespace vorlik::agent
