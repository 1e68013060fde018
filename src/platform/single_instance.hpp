#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace vorlik::platform {

// What a second launch tells the running copy.
struct SecondLaunch {
  std::vector<std::string> arguments;
  std::string working_folder;
};

// Held by the running copy for the life of the process: a lock file, and a socket on
// which later launches of the same user announce themselves.
class InstanceGuard {
 public:
  InstanceGuard(int lock_fd, int listen_fd, std::filesystem::path socket_path);
  InstanceGuard(InstanceGuard&& other) noexcept;
  InstanceGuard& operator=(InstanceGuard&&) = delete;
  ~InstanceGuard();

  // Readable when a later launch connects; for the event loop.
  int listen_fd() const { return listen_fd_; }

  // Takes one waiting announcement. None when the peer is another user, says nothing
  // within a second, or sends something that does not read.
  std::optional<SecondLaunch> accept_launch();

 private:
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
};

// In `folder` (created private when missing): the guard when this is the only copy;
// none when another copy runs, after it was told of `launch`.
Result<std::optional<InstanceGuard>> claim_single_instance(const std::filesystem::path& folder,
                                                           const SecondLaunch& launch);

}  // namespace vorlik::platform
