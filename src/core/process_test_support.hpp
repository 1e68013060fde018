/*
 * Helpers for tests that start processes: reading a pipe to its end, polling a condition with a
 * time limit, and looking up processes in Linux's /proc. The lookups are snapshots, so a process
 * may change or vanish right after one.
 */
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vorlik::testing {

// Everything until end of file on a blocking descriptor.
inline std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    // Any other error ends the read and keeps what had arrived.
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// A zombie is dead too: only its parent can make it disappear.
inline bool is_dead(pid_t pid) {
  // Signal 0 only probes. EPERM means the process exists, so it does not count as dead.
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name may itself contain ')', so the last one ends it; the state letter follows
  // after a space. No ')' at all means the process vanished after the probe.
  auto close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    // Checked after the predicate, so even a zero limit tests it once.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The live and zombie children of this process.
inline std::vector<pid_t> child_pids() {
  std::vector<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Skips entries without a readable stat, such as /proc/meminfo or a process that has just
    // ended.
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid()) pids.push_back(std::stoi(entry.path().filename().string()));
  }
  return pids;
}

inline std::string process_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  // The kernel cuts this name to 15 characters; it stays empty if the process is gone.
  std::getline(comm, name);
  return name;
}

}  // namespace vorlik::testing
