/*
 * Returns the step id of whichever update the variant holds, by reference into it.
 */
#include "agent/engine/run_update.hpp"

namespace vorlik::agent {

const std::string& update_step_id(const RunUpdate& update) {
  return std::visit([](const auto& each) -> const std::string& { return each.step_id; }, update);
}

}  // namespace vorlik::agent
