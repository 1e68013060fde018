/*
 * Keeps one running copy per user and passes later launches to it. claim_single_instance takes the
 * first private folder and tries its file lock: the winner listens on a socket beside the lock and
 * gets an InstanceGuard, while a loser sends its arguments and working folder there as JSON and
 * gets an empty optional. The winner reads them with accept_launch. The lock decides who runs and
 * the socket only carries messages, so the socket file is touched only while the lock is held.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "core/private_folders.hpp"
#include "platform/paths.hpp"

namespace vorlik::platform {

namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The terminator must fit as well: with Linux's 108-byte sun_path the longest path is 107 bytes.
  if (text.size() >= sizeof(address.sun_path)) return fail(500, "Socket path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

std::string errno_text(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Bounded write of the whole message; the running copy may be slow but not forever.
bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    pollfd ready{fd, POLLOUT, 0};
    // The 2 seconds apply to each wait, not to the whole message, so a reader that keeps taking
    // bytes is not cut off.
    if (poll(&ready, 1, 2000) <= 0) return false;
    // Without MSG_NOSIGNAL, a peer that has closed its end would kill this process with SIGPIPE.
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// The peer's user as the kernel recorded it; none when it cannot be had.
std::optional<uid_t> peer_user(int fd) {
  ucred peer{};
  socklen_t peer_size = sizeof(peer);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0) return std::nullopt;
  return peer.uid;
}

Result<void> announce(const std::filesystem::path& socket_path, const SecondLaunch& launch) {
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());
  // The running copy may still be between taking the lock and listening.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (true) {
    // Each try uses a new socket, as one whose connect failed cannot be relied on for another.
    // With 50 ms between tries, the 3 seconds allow about 60.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(500, errno_text("socket"));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) {
      // An unknown peer compares unequal to every user, so it is refused as well.
      if (peer_user(fd) != geteuid()) {
        close(fd);
        return fail(500, "The running copy's socket belongs to another user");
      }
      nlohmann::json message = {{"arguments", launch.arguments},
                                {"workingFolder", launch.working_folder}};
      const bool ok =
          send_all(fd, message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      // Closing also marks the end of the message, since accept_launch reads until the stream ends
      // and no length is sent.
      close(fd);
      if (!ok) return fail(500, "The running copy did not take the announcement");
      return {};
    }
    close(fd);
    if (std::chrono::steady_clock::now() > deadline) {
      return fail(500, errno_text("The running copy does not answer"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

InstanceGuard::InstanceGuard(int lock_fd, int listen_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

// The moved-from guard keeps -1 for both descriptors, so its destructor neither closes them nor
// removes the socket now owned here.
InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept
    : lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)),
      socket_path_(std::move(other.socket_path_)) {}

InstanceGuard::~InstanceGuard() {
  // The lock goes last. Released earlier, it would let a new copy bind its own socket at this
  // path, which the unlink would then delete.
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) close(lock_fd_);
}

std::optional<SecondLaunch> InstanceGuard::accept_launch() {
  // The listening socket does not block, so with no launch waiting this returns nothing at once.
  int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (peer_user(fd) != geteuid()) {
    close(fd);
    return std::nullopt;
  }
  std::string data;
  // One second covers the whole message: each wait gets only what is left, so a sender trickling
  // bytes cannot hold the caller longer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  char buffer[4096];
  // Checked before each read, so the data can pass the limit by at most one buffer: 65,536 + 4,096
  // = 69,632 bytes.
  while (data.size() <= kMaxMessage) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  // Empty or cut-off text is discarded rather than thrown, and the launch is then ignored.
  auto message = nlohmann::json::parse(data, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return std::nullopt;
  SecondLaunch launch;
  const auto arguments = message.find("arguments");
  if (arguments != message.end() && arguments->is_array()) {
    for (const auto& argument : *arguments) {
      // Entries of another type are skipped: `["a", 5, "b"]` gives `a` and `b`.
      if (argument.is_string()) launch.arguments.push_back(argument.get<std::string>());
    }
  }
  const auto folder = message.find("workingFolder");
  if (folder != message.end() && folder->is_string()) launch.working_folder = *folder;
  return launch;
}

namespace {

// Missing folders on the way are made private too. Then the folder must be a real folder (lstat:
// not a link), this user's own, and closed to everyone else: whoever else could enter it could
// take the lock first or listen in our place and receive the launch arguments.
Result<void> make_private_folder(const std::filesystem::path& folder) {
  if (const auto made = create_private_folders(folder)) {
    return fail(500, "Cannot create " + folder.string() + ": " + made.message());
  }
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) {
    return fail(500, errno_text(("Cannot inspect " + folder.string()).c_str()));
  }
  if (!S_ISDIR(info.st_mode)) return fail(500, folder.string() + " is not a folder");
  if (info.st_uid != geteuid()) return fail(500, folder.string() + " belongs to another user");
  // The mask includes the setuid, setgid and sticky bits, so the mode must be exactly 0700: 0750
  // and 02700 are both refused.
  if ((info.st_mode & 07777) != 0700) {
    return fail(500, folder.string() + " is open to other users");
  }
  return {};
}

// Gives a guard when this copy is the first, an empty optional when a running copy took the
// announcement, and an error otherwise. The folder must already have passed make_private_folder.
Result<std::optional<InstanceGuard>> claim_in(const std::filesystem::path& folder,
                                              const SecondLaunch& launch) {
  const auto lock_path = folder / "instance.lock";
  const auto socket_path = folder / "instance.sock";
  // O_CLOEXEC keeps the lock out of programs started from here, which could otherwise hold it
  // after this copy ends. The lock file stays on disk: if it were deleted, two copies could each
  // lock a different file of that name.
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return fail(500, errno_text("Cannot open the instance lock"));
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    close(lock_fd);
    if (errno != EWOULDBLOCK) return fail(500, errno_text("Cannot lock the instance lock"));
    if (auto told = announce(socket_path, launch); !told) return std::unexpected(told.error());
    return std::optional<InstanceGuard>{};
  }

  // The lock is ours, so a socket left behind belongs to a copy that died.
  unlink(socket_path.c_str());
  auto address = socket_address(socket_path);
  if (!address) {
    close(lock_fd);
    return std::unexpected(address.error());
  }
  int listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd < 0 ||
      bind(listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
      chmod(socket_path.c_str(), 0600) != 0 || listen(listen_fd, 8) != 0) {
    auto error = errno_text("Cannot listen for later launches");
    if (listen_fd >= 0) close(listen_fd);
    close(lock_fd);
    return fail(500, error);
  }
  return std::optional<InstanceGuard>(InstanceGuard(lock_fd, listen_fd, socket_path));
}

}  // namespace

// In order of preference. Copies must try the same folders in the same order, or two could each
// hold a lock in a different one.
std::vector<std::filesystem::path> instance_folders() {
  std::vector<std::filesystem::path> folders;
  if (auto runtime = runtime_dir()) folders.push_back(*runtime / "vorlik");
  folders.push_back(data_dir() / "instance");
  return folders;
}

Result<std::optional<InstanceGuard>> claim_single_instance(
    std::span<const std::filesystem::path> folders, const SecondLaunch& launch) {
  std::string refused;
  for (const auto& folder : folders) {
    auto usable = make_private_folder(folder);
    // Only an unusable folder leads on to the next. A failure inside claim_in is final, as trying
    // another folder could start a second copy beside a running one.
    if (usable) return claim_in(folder, launch);
    refused += (refused.empty() ? "" : "; ") + usable.error().message;
  }
  return fail(500, "No private folder for the guard: " + refused);
}

}  // namespace vorlik::platform
