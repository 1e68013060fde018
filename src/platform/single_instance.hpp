#pragma once

#include <filesystem>
#include <optional>
#include <span>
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

// Where the guard may live, best first: "vorlik" in the session's runtime folder when there is
// one, then "instance" in the user's data folder.
std::vector<std::filesystem::path> instance_folders();

// In the first of `folders` that is, once created if missing, a real folder of this user that no
// one else may enter (a link, another user's folder or an open one is passed over): the guard
// when this is the only copy; none when another copy runs, after it was told of `launch`. A
// listener of another user is never told anything.
Result<std::optional<InstanceGuard>> claim_single_instance(
    std::span<const std::filesystem::path> folders, const SecondLaunch& launch);

}  // namespace vorlik::platform
