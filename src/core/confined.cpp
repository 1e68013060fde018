#include "core/confined.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <memory>

#include "core/confined_walk.hpp"

namespace vorlik {
namespace {

std::atomic<bool> openat2_enabled{true};

class ConfinedCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "confined"; }
  std::string message(int value) const override {
    switch (static_cast<ConfinedErrc>(value)) {
      case ConfinedErrc::escapes:
        return "path leads out of its root";
      case ConfinedErrc::link_refused:
        return "symbolic link refused";
      case ConfinedErrc::not_a_file:
        return "not a regular file";
    }
    return "unknown confined access failure";
  }
};

std::unexpected<std::error_code> last_failure() {
  return std::unexpected(std::error_code(errno, std::generic_category()));
}

std::unexpected<std::error_code> failure(ConfinedErrc error) {
  return std::unexpected(make_error_code(error));
}

// One name directly in a folder: no separator, no NUL, not "." or "..".
bool is_single_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// openat2 beneath the folder; none when the walk has to decide: the kernel has no openat2,
// an absolute link may still lead back inside, or renames kept racing a ".." step.
std::optional<FsResult<UniqueFd>> open_with_openat2(const ConfinedDir& dir, const std::string& path,
                                                    int flags) {
  if (!openat2_enabled.load(std::memory_order_relaxed)) return std::nullopt;
  open_how how{};
  how.flags = static_cast<__u64>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  if (dir.links == LinkPolicy::refused) how.resolve |= RESOLVE_NO_SYMLINKS;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const long fd = ::syscall(SYS_openat2, dir.fd.get(), path.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    switch (errno) {
      case EINTR:
      case EAGAIN:
        continue;
      case ENOSYS:
        openat2_enabled.store(false, std::memory_order_relaxed);
        return std::nullopt;
      case EXDEV:
        if (dir.links == LinkPolicy::stay_inside) return std::nullopt;
        return failure(ConfinedErrc::escapes);
      case ELOOP:
        if (dir.links == LinkPolicy::refused) return failure(ConfinedErrc::link_refused);
        return last_failure();
      default:
        return last_failure();
    }
  }
  return std::nullopt;
}

// Removes `name` from the folder, unlinked through the folder's descriptor; a folder is
// emptied first through a descriptor of its own, opened without following a link.
FsResult<void> remove_entry(int folder_fd, const std::string& name) {
  if (::unlinkat(folder_fd, name.c_str(), 0) == 0) return {};
  if (errno != EISDIR && errno != EPERM) return last_failure();
  UniqueFd inner(
      ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!inner) {
    // Swapped for a link or a file since the unlink: that goes as itself.
    if (errno != ELOOP && errno != ENOTDIR) return last_failure();
    if (::unlinkat(folder_fd, name.c_str(), 0) != 0) return last_failure();
    return {};
  }
  auto entries = list_folder(inner.get());
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    auto removed = remove_entry(inner.get(), entry.name);
    if (!removed) return removed;
  }
  if (::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR) != 0) return last_failure();
  return {};
}

}  // namespace

const std::error_category& confined_category() {
  static const ConfinedCategory category;
  return category;
}

std::error_code make_error_code(ConfinedErrc error) {
  return {static_cast<int>(error), confined_category()};
}

FsResult<ConfinedDir> open_root(const std::filesystem::path& path, LinkPolicy links) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_failure();
  return ConfinedDir{UniqueFd(fd), links};
}

FsResult<UniqueFd> open_beneath(const ConfinedDir& dir, std::string_view relative, int flags) {
  if (relative.find('\0') != std::string_view::npos) return failure(ConfinedErrc::escapes);
  const std::string path = relative.empty() ? std::string(".") : std::string(relative);
  if (auto opened = open_with_openat2(dir, path, flags)) return std::move(*opened);
  return confined_detail::walk_beneath(dir.fd.get(), dir.links, path, flags);
}

FsResult<ConfinedDir> open_dir_beneath(const ConfinedDir& dir, std::string_view relative) {
  auto fd = open_beneath(dir, relative, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  return ConfinedDir{std::move(*fd), dir.links};
}

FsResult<OpenedFile> open_entry_beneath(const ConfinedDir& dir, std::string_view relative) {
  auto fd = open_beneath(dir, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) {
    if (fd.error() == std::errc::no_such_device_or_address) {
      return failure(ConfinedErrc::not_a_file);
    }
    return std::unexpected(fd.error());
  }
  OpenedFile entry{std::move(*fd), {}};
  if (::fstat(entry.fd.get(), &entry.info) != 0) return last_failure();
  return entry;
}

FsResult<OpenedFile> open_file_beneath(const ConfinedDir& dir, std::string_view relative) {
  auto file = open_entry_beneath(dir, relative);
  if (!file) return file;
  if (S_ISDIR(file->info.st_mode)) {
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  }
  if (!S_ISREG(file->info.st_mode)) return failure(ConfinedErrc::not_a_file);
  return file;
}

FsResult<std::string> read_up_to(int fd, std::size_t limit) {
  std::string out;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    out.reserve(std::min(limit, static_cast<std::size_t>(info.st_size)));
  }
  std::array<char, 64 * 1024> buffer;
  while (out.size() < limit) {
    const ssize_t n = ::read(fd, buffer.data(), std::min(buffer.size(), limit - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_failure();
    if (n == 0) break;
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return out;
}

FsResult<std::string> read_file_beneath(const ConfinedDir& dir, std::string_view relative) {
  auto file = open_file_beneath(dir, relative);
  if (!file) return std::unexpected(file.error());
  return read_up_to(file->fd.get(), static_cast<std::size_t>(-1));
}

FsResult<std::vector<FolderEntry>> list_folder(int folder_fd, std::size_t limit) {
  // A descriptor of its own, so the listing's position is not shared with the caller's.
  const int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_failure();
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(fd), ::closedir);
  if (!stream) {
    const auto error = last_failure();
    ::close(fd);
    return error;
  }
  std::vector<FolderEntry> entries;
  while (entries.size() < limit) {
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) {
      if (errno != 0) return last_failure();
      return entries;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(stream.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        continue;
      }
      type = S_ISDIR(info.st_mode)   ? DT_DIR
             : S_ISREG(info.st_mode) ? DT_REG
             : S_ISLNK(info.st_mode) ? DT_LNK
                                     : DT_FIFO;
    }
    const EntryKind kind = type == DT_DIR   ? EntryKind::folder
                           : type == DT_REG ? EntryKind::file
                           : type == DT_LNK ? EntryKind::link
                                            : EntryKind::other;
    entries.push_back({std::string(name), kind});
  }
  return entries;
}

FsResult<ConfinedDir> make_folder_beneath(const ConfinedDir& dir, std::string_view relative) {
  const auto names = confined_detail::split_names(relative);
  if (!names || std::ranges::find(*names, "..") != names->end()) {
    return failure(ConfinedErrc::escapes);
  }
  auto folder = open_dir_beneath(dir, ".");
  for (const auto& name : *names) {
    if (!folder) break;
    if (::mkdirat(folder->fd.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
      return last_failure();
    }
    folder = open_dir_beneath(*folder, name);
  }
  return folder;
}

FsResult<ConfinedDir> make_managed_folder(const std::filesystem::path& root,
                                          std::string_view relative) {
  std::error_code error;
  std::filesystem::create_directories(root, error);
  if (error) return std::unexpected(error);
  auto managed = open_root(root, LinkPolicy::refused);
  if (!managed) return managed;
  return make_folder_beneath(*managed, relative);
}

FsResult<UniqueFd> create_file_in(const ConfinedDir& dir, std::string_view name, mode_t mode) {
  if (!is_single_name(name)) return failure(ConfinedErrc::escapes);
  const std::string text(name);
  int fd;
  do {
    fd = ::openat(dir.fd.get(), text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_failure();
  return UniqueFd(fd);
}

FsResult<void> remove_beneath(const ConfinedDir& dir, std::string_view relative) {
  auto names = confined_detail::split_names(relative);
  if (!names || names->empty() || names->back() == "..") return failure(ConfinedErrc::escapes);
  const std::string name = std::move(names->back());
  names->pop_back();
  std::string parent;
  for (const auto& part : *names) parent += part + "/";
  auto parent_fd = open_beneath(dir, parent, O_PATH | O_DIRECTORY);
  if (!parent_fd) return std::unexpected(parent_fd.error());
  return remove_entry(parent_fd->get(), name);
}

std::optional<std::filesystem::path> descriptor_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  if (!target.starts_with('/') || target.ends_with(" (deleted)")) return std::nullopt;
  return std::filesystem::path(std::move(target));
}

void set_openat2_enabled(bool enabled) {
  openat2_enabled.store(enabled, std::memory_order_relaxed);
}

}  // namespace vorlik
