/*
 * Tells whether git can be used by running it once. Any failure of the run, whether a missing
 * program, a failing exit or a timeout, gives false.
 */
#include "platform/developer_tools.hpp"

#include <mutex>

#include "core/process_runner.hpp"

namespace vorlik::platform {

bool probe_developer_tools(const Environment& environment, std::chrono::milliseconds limit) {
  const std::string arguments[] = {"--version"};
  return run_process(environment, std::nullopt, std::nullopt, "git", arguments,
                     static_cast<std::uint64_t>(limit.count()), 4096)
      .has_value();
}

bool developer_tools_available(const Environment& environment) {
  static std::once_flag once;
  // A false answer is kept too: git installed later is noticed only after a restart.
  static bool available = false;
  std::call_once(once, [&] { available = probe_developer_tools(environment); });
  return available;
}

}  // namespace vorlik::platform
