/*
 * Keeps gate scorecards in a shared in-memory map and hands back copies of them, both under the
 * store's one lock, so runs and commands may call in from different threads.
 */
#include "agent/venture/pending_scorecards.hpp"

namespace vorlik::agent {

void park_scorecard(const PendingScorecards& pending, std::string_view project_id,
                    std::int64_t phase, GateScorecard card) {
  PendingScorecardStore& store = *pending.store;
  std::lock_guard hold(store.lock);
  store.entries.insert_or_assign({std::string(project_id), phase}, std::move(card));
}

std::optional<GateScorecard> find_pending_scorecard(const PendingScorecards& pending,
                                                    std::string_view project_id,
                                                    std::int64_t phase) {
  PendingScorecardStore& store = *pending.store;
  std::lock_guard hold(store.lock);
  const auto found = store.entries.find({std::string(project_id), phase});
  if (found == store.entries.end()) return std::nullopt;
  // The copy is made before the lock is released, so a later park cannot change it.
  return found->second;
}

}  // namespace vorlik::agent
