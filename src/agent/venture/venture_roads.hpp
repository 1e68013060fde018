#pragma once

#include <string>

#include "agent/run/flow_resolution.hpp"
#include "agent/run/run_kind.hpp"
#include "agent/venture/pending_scorecards.hpp"
#include "core/error.hpp"

// The kinds of thread as the founder and product-design work shapes them. A session in a founder
// role brings the venture's workspace, context and outputs along, whatever the thread's kind; a
// founder thread routes each message to a founder role first, and a product-design thread lets
// its personas answer. Every run's founder-role steps report to the venture, and its scorecard
// waits in `pending` for the founder's gate decision.
namespace vorlik::agent {

// The road of every kind of thread, for whoever starts runs.
KindRoads venture_kind_roads(const PendingScorecards& pending);

// The build road in the hands of the venture work, which a founder thread shares once its
// message has a founder role.
KindRoad founder_role_build_road(const PendingScorecards& pending);

KindRoad founder_road(const PendingScorecards& pending);
KindRoad product_design_road(const PendingScorecards& pending);

// For a session in a founder role, the workspace and the venture's context, appended to `text`;
// nothing otherwise.
Result<void> append_founder_role_sections(std::string& text, const RunDriveInput& input,
                                          const KindSession& session);

// What a run does with its reply: every founder-role step's output reports to the venture, and
// in a founder role the reply's artifacts are saved and the venture's slots filled.
AfterReply founder_role_after_reply(const KindSession& session, const PendingScorecards& pending);

}  // namespace vorlik::agent
