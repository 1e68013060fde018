#pragma once

#include <string_view>

namespace vorlik::services {

// What the rules ask of the runs in progress. The run engine sits above the services, so the
// command layer answers from its registry.
class RunsInProgress {
 public:
  virtual ~RunsInProgress() = default;
  // Whether a run of the thread is registered, finished or not: one that has just ended stays
  // registered until its task has taken it out.
  virtual bool thread_has_run(std::string_view thread_id) const = 0;
  // Whether a registered run of one of the project's threads has not finished.
  virtual bool project_has_unfinished_run(std::string_view project_id) const = 0;
};

}  // namespace vorlik::services
