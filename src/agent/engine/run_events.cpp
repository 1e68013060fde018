/*
 * Tells a top-level run's two final events from all others, child endings included.
 */
#include "agent/engine/run_events.hpp"

namespace vorlik::agent {
bool is_terminal_event(const RunEvent& event) {
  return std::holds_alternative<RunFinished>(event) || std::holds_alternative<RunError>(event);
}

}  // namespace vorlik::agent
