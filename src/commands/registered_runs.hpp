#pragma once

#include <string_view>

#include "agent/engine/live_run_registry.hpp"
#include "services/runs_in_progress.hpp"

namespace vorlik::commands {

// The runs in progress as the run engine's registry holds them, for the services' rules.
class RegisteredRuns final : public services::RunsInProgress {
 public:
  explicit RegisteredRuns(const agent::LiveRunRegistry& registry) : registry_(registry) {}

  bool thread_has_run(std::string_view thread_id) const override;
  bool project_has_unfinished_run(std::string_view project_id) const override;

 private:
  const agent::LiveRunRegistry& registry_;
};

}  // namespace vorlik::commands
