#include "core/confined_walk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

namespace vorlik::confined_detail {
namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

std::unexpected<std::error_code> system_failure(int code) {
  return std::unexpected(std::error_code(code, std::generic_category()));
}

int open_at(int folder_fd, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(folder_fd, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The target of the link `name` in the folder, or none when `name` is not a link.
std::optional<std::string> read_link(int folder_fd, const std::string& name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(folder_fd, name.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// The names of an absolute link target after the root's own, or none when the target does not
// begin with the root where the kernel says the root is now.
std::optional<std::vector<std::string>> names_below_root(int root_fd, std::string_view target) {
  const auto root = descriptor_path(root_fd);
  if (!root) return std::nullopt;
  const auto root_names = split_names(root->native());
  auto names = split_names(target);
  if (!root_names || !names || names->size() < root_names->size() ||
      !std::equal(root_names->begin(), root_names->end(), names->begin())) {
    return std::nullopt;
  }
  names->erase(names->begin(), names->begin() + static_cast<std::ptrdiff_t>(root_names->size()));
  return names;
}

}  // namespace

std::optional<std::vector<std::string>> split_names(std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view name = relative.substr(start, end - start);
    if (!name.empty() && name != ".") names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

FsResult<UniqueFd> walk_beneath(int root_fd, LinkPolicy links, std::string_view relative,
                                int flags) {
  const auto names = split_names(relative);
  if (!names || relative.starts_with('/')) return std::unexpected(ConfinedErrc::escapes);
  std::deque<std::string> pending(names->begin(), names->end());
  // The folders entered below the root, innermost last: ".." steps back to one already held
  // rather than asking the file system, where a moved folder could have a new parent.
  std::vector<UniqueFd> held;
  const auto here = [&] { return held.empty() ? root_fd : held.back().get(); };
  int followed = 0;
  for (;;) {
    if (pending.empty()) {
      const int fd = open_at(here(), ".", flags | O_CLOEXEC);
      if (fd < 0) return system_failure(errno);
      return UniqueFd(fd);
    }
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == "..") {
      if (held.empty()) return std::unexpected(ConfinedErrc::escapes);
      held.pop_back();
      continue;
    }
    const bool last = pending.empty();
    const int fd = open_at(
        here(), name.c_str(),
        last ? flags | O_NOFOLLOW | O_CLOEXEC : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      if (last) return UniqueFd(fd);
      held.emplace_back(fd);
      continue;
    }
    // O_NOFOLLOW answers ELOOP for a link, O_DIRECTORY ENOTDIR; only a readable link goes on.
    const int error = errno;
    if (error != ELOOP && error != ENOTDIR) return system_failure(error);
    const auto target = read_link(here(), name);
    if (!target) return system_failure(error);
    if (links == LinkPolicy::refused) return std::unexpected(ConfinedErrc::link_refused);
    if (++followed > kMaxLinks) return system_failure(ELOOP);
    if (target->empty()) return system_failure(ENOENT);
    const bool absolute = target->starts_with('/');
    const auto target_names = absolute ? names_below_root(root_fd, *target) : split_names(*target);
    if (!target_names) return std::unexpected(ConfinedErrc::escapes);
    if (absolute) held.clear();
    pending.insert(pending.begin(), target_names->begin(), target_names->end());
  }
}

}  // namespace vorlik::confined_detail
