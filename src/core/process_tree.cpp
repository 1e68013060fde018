#include "core/process_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/stop_fd.hpp"
#include "core/threads.hpp"

namespace vorlik {
namespace {

UniqueFd open_pidfd(pid_t pid) {
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

void send_signal(int pidfd, int signal) {
  ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
}

// A pidfd turns readable once its process has exited.
bool has_ended(int pidfd) {
  pollfd fd{pidfd, POLLIN, 0};
  return ::poll(&fd, 1, 0) != 0;
}

// True while the child behind `pidfd` has not been reaped: even once it exited, its pid, and so
// its group's id, stay its own until then.
bool unreaped(int pidfd) {
  siginfo_t info{};
  return ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// The small /proc text at `path`, whole; empty when it cannot be read.
std::string read_proc_text(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  if (!fd) return text;
  char buffer[4096];
  while (true) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

struct ProcStat {
  pid_t parent = 0;
  pid_t group = 0;
};

// The parent and group of `pid`, read after the command name, which may hold any byte.
std::optional<ProcStat> read_stat(pid_t pid) {
  const std::string text = read_proc_text("/proc/" + std::to_string(pid) + "/stat");
  const auto name_end = text.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  // ") S ppid pgrp ..."
  const char* at = text.data() + name_end + 1;
  const char* end = text.data() + text.size();
  auto next_field = [&at, end] {
    while (at < end && *at == ' ') ++at;
    const char* start = at;
    while (at < end && *at != ' ') ++at;
    return std::string_view(start, static_cast<std::size_t>(at - start));
  };
  next_field();  // state
  ProcStat stat;
  const auto parent = next_field();
  const auto group = next_field();
  if (std::from_chars(parent.data(), parent.data() + parent.size(), stat.parent).ec !=
          std::errc{} ||
      std::from_chars(group.data(), group.data() + group.size(), stat.group).ec != std::errc{}) {
    return std::nullopt;
  }
  return stat;
}

// The children of every thread of `pid`: a thread's children are listed with the thread.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* folder = ::opendir(tasks.c_str());
  if (folder == nullptr) return children;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const std::string listed = read_proc_text(tasks + "/" + entry->d_name + "/children");
    const char* at = listed.data();
    const char* end = at + listed.size();
    while (at < end) {
      pid_t child = 0;
      const auto [next, error] = std::from_chars(at, end, child);
      if (error == std::errc{}) children.push_back(child);
      at = next == at ? at + 1 : next;
    }
  }
  ::closedir(folder);
  return children;
}

}  // namespace

Result<std::unique_ptr<ProcessTree>> ProcessTree::follow(pid_t root, Clock::duration interval) {
  UniqueFd root_fd = open_pidfd(root);
  if (!root_fd) return fail(500, "cannot follow process " + std::to_string(root));
  std::unique_ptr<ProcessTree> tree(new ProcessTree(root, std::move(root_fd), interval));
  tree->thread_ = TRY(
      start_thread("process-tree", [tree = tree.get()] { tree->watch(tree->stop_.get_token()); }));
  return tree;
}

ProcessTree::ProcessTree(pid_t root, UniqueFd root_fd, Clock::duration interval)
    : root_(root), root_fd_(std::move(root_fd)), interval_(interval) {}

ProcessTree::~ProcessTree() {
  stop_.request_stop();
}

void ProcessTree::watch(std::stop_token stop) {
  const StopFd stopped(stop);
  const int wait_ms =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(interval_).count());
  bool exited = false;
  while (!stop.stop_requested()) {
    look();
    pollfd fds[2] = {{exited ? -1 : root_fd_.get(), POLLIN, 0}, {stopped.get(), POLLIN, 0}};
    if (::poll(fds, 2, wait_ms) < 0 && errno != EINTR) return;
    if (!exited && (fds[0].revents & POLLIN) != 0) {
      exited = true;
      look();  // what it left behind, before its owner hears of its end
      root_exited_.request_stop();
    }
  }
}

void ProcessTree::look() {
  std::lock_guard lock(mutex_);
  for (auto it = seen_.begin(); it != seen_.end();) {
    it = has_ended(it->second.get()) ? seen_.erase(it) : std::next(it);
  }
  std::vector<pid_t> parents = {root_};
  for (const auto& [pid, fd] : seen_) parents.push_back(pid);
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    for (const pid_t child : children_of(parent)) {
      if (seen_.contains(child)) continue;
      UniqueFd fd = open_pidfd(child);
      // Still that parent's child once held: the pid was not reused meanwhile.
      const auto stat = fd ? read_stat(child) : std::nullopt;
      if (!stat || stat->parent != parent) continue;
      seen_.emplace(child, std::move(fd));
      parents.push_back(child);
    }
  }
}

void ProcessTree::signal_all(int signal) {
  std::lock_guard lock(mutex_);
  // A group is signalled only while its id cannot have been reused: through a live member, or
  // through the root until it is reaped (what it left in its group may not have been seen).
  std::set<pid_t> groups;
  if (unreaped(root_fd_.get())) {
    send_signal(root_fd_.get(), signal);
    groups.insert(root_);
  }
  for (const auto& [pid, fd] : seen_) {
    if (has_ended(fd.get())) continue;
    send_signal(fd.get(), signal);
    if (const auto stat = read_stat(pid)) groups.insert(stat->group);
  }
  groups.erase(::getpgrp());
  groups.erase(0);
  for (const pid_t group : groups) ::kill(-group, signal);
}

void ProcessTree::await_ends(Deadline deadline) {
  while (Clock::now() < deadline) {
    std::vector<pollfd> running;
    {
      std::lock_guard lock(mutex_);
      if (!has_ended(root_fd_.get())) running.push_back({root_fd_.get(), POLLIN, 0});
      for (const auto& [pid, fd] : seen_) {
        if (!has_ended(fd.get())) running.push_back({fd.get(), POLLIN, 0});
      }
    }
    if (running.empty()) return;
    if (::poll(running.data(), running.size(), poll_timeout_ms(deadline)) < 0 && errno != EINTR) {
      return;
    }
  }
}

void ProcessTree::end(Clock::duration grace) {
  stop_.request_stop();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  look();
  signal_all(SIGTERM);
  await_ends(deadline_after(grace));
  look();
  signal_all(SIGKILL);
}

}  // namespace vorlik
