#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "core/expected.hpp"
#include "core/unique_fd.hpp"

// Confined file access: everything under a root (a project, a managed folder) is opened,
// listed, created and removed through the root's descriptor, so neither a link nor a folder
// swapped for a link while a call runs can lead it out of the root.
namespace vorlik {

// What a symbolic link beneath a root may do.
enum class LinkPolicy {
  stay_inside,  // followed while it leads to something beneath the root: a project's own links
  refused,      // never followed: the app's managed folders hold no links
};

// A folder opened as a root, or a folder beneath one that keeps its root's policy.
struct ConfinedDir {
  UniqueFd fd;
  LinkPolicy links = LinkPolicy::refused;
};

// Failures of confined access that the system has no code for.
enum class ConfinedErrc {
  escapes = 1,   // the path leads out of the root, or holds a byte no path can hold
  link_refused,  // a link where links are refused
  not_a_file,    // a pipe, socket or device where a regular file was wanted
};
const std::error_category& confined_category();
std::error_code make_error_code(ConfinedErrc error);

template <typename T>
using FsResult = Expected<T, std::error_code>;

// The folder at `path` as a root. Links within `path` itself are followed: where a root lies
// is the user's or the settings' choice, not something found beneath it.
FsResult<ConfinedDir> open_root(const std::filesystem::path& path, LinkPolicy links);

// `relative` ("/"-separated; "" or "." for `dir` itself) opened beneath `dir` with `flags`
// (close-on-exec is always added). An escape through "..", an absolute path or a link is
// `escapes`; under `refused` any link on the way, the last name included, is `link_refused`.
FsResult<UniqueFd> open_beneath(const ConfinedDir& dir, std::string_view relative, int flags);

// A folder beneath `dir`, opened for listing, with `dir`'s policy.
FsResult<ConfinedDir> open_dir_beneath(const ConfinedDir& dir, std::string_view relative);

// What `relative` beneath `dir` is, opened for reading without ever waiting on it (a socket,
// which cannot be opened, is `not_a_file`), and what fstat says of it.
struct OpenedFile {
  UniqueFd fd;
  struct stat info {};
};
FsResult<OpenedFile> open_entry_beneath(const ConfinedDir& dir, std::string_view relative);

// `open_entry_beneath` for a regular file: a folder is EISDIR, a pipe or device `not_a_file`.
FsResult<OpenedFile> open_file_beneath(const ConfinedDir& dir, std::string_view relative);

// At most `limit` bytes from the current offset of an open file.
FsResult<std::string> read_up_to(int fd, std::size_t limit);

// The whole regular file beneath `dir`.
FsResult<std::string> read_file_beneath(const ConfinedDir& dir, std::string_view relative);

enum class EntryKind { folder, file, link, other };

struct FolderEntry {
  std::string name;  // bytes as listed
  EntryKind kind = EntryKind::other;
};

// An open folder's entries in listing order, "." and ".." left out, each as it is (links not
// followed); an entry whose kind cannot be told is left out. Reading stops after `limit`
// entries, so a huge folder costs no more than its first entries.
FsResult<std::vector<FolderEntry>> list_folder(int folder_fd,
                                               std::size_t limit = static_cast<std::size_t>(-1));

// The folder `relative` beneath `dir`, each missing name along it made (mode 0777 before the
// umask) through its parent's descriptor and opened with `dir`'s policy, so a link in the way
// is refused or confined as `open_dir_beneath` would; ".." is `escapes`.
FsResult<ConfinedDir> make_folder_beneath(const ConfinedDir& dir, std::string_view relative);

// The folder `relative` in the managed folder at `root`: the root made with its parents where
// missing (its own path is the settings' choice), then `make_folder_beneath` with links refused.
FsResult<ConfinedDir> make_managed_folder(const std::filesystem::path& root,
                                          std::string_view relative);

// The new file `name` directly in `dir`, created exclusively for writing; an existing entry,
// a link included, is EEXIST.
FsResult<UniqueFd> create_file_in(const ConfinedDir& dir, std::string_view name, mode_t mode);

// Removes the entry `relative` beneath `dir`, a folder with everything below it. Entries are
// unlinked through their parent's descriptor, so a link goes as itself and its target stays.
FsResult<void> remove_beneath(const ConfinedDir& dir, std::string_view relative);

// Where an open file or folder is now, as the kernel names it; none when it cannot tell.
std::optional<std::filesystem::path> descriptor_path(int fd);

// Whether opens try openat2 first. On by default and turned off for good when the kernel
// lacks it; tests turn it off to run the component-by-component walk.
void set_openat2_enabled(bool enabled);

}  // namespace vorlik

template <>
struct std::is_error_code_enum<vorlik::ConfinedErrc> : std::true_type {};
