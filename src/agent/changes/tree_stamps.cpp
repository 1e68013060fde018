/*
 * Walks a folder tree and notes the modification time and size of its regular files, up to a cap.
 * One Scan holds the result while its folder method calls itself for subfolders; a false return
 * ends the walk at every level.
 */
#include "agent/changes/tree_stamps.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <memory>
#include <string_view>

#include "core/utf8.hpp"

namespace vorlik::agent {
namespace {

bool is_skipped_folder(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kSkipped = {".git", "dist", "build", "release",
                                                               "node_modules"};
  for (auto skipped : kSkipped) {
    if (name == skipped) return true;
  }
  return false;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

class Scan {
 public:
  Scan(std::size_t cap) : cap_(cap) {}

  // False once the cap stopped the whole scan.
  bool folder(const std::string& path, const std::string& relative) {
    if (full()) return false;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    // A folder that cannot be opened is passed over, and the scan goes on with its siblings.
    if (!dir) return true;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Tested before each entry: with a cap of 2, two files and nothing more end uncapped, while
      // a further entry of any kind sets `capped`.
      if (full()) return false;
      const std::string child = path + "/" + std::string(name);
      // Only the key is decoded; system calls get the raw bytes, since a lossy name might not lead
      // back to the file.
      const std::string child_relative =
          relative.empty() ? decode_utf8_lossy(name) : relative + "/" + decode_utf8_lossy(name);
      struct stat own {};
      // An entry that vanished since it was listed is skipped.
      if (::lstat(child.c_str(), &own) != 0) continue;
      if (S_ISDIR(own.st_mode)) {
        if (!is_skipped_folder(name) && !folder(child, child_relative)) return false;
      } else if (S_ISREG(own.st_mode)) {
        result.files.emplace(child_relative, stamp_of(own));
      }
    }
    return true;
  }

  TreeStamps result;

 private:
  bool full() {
    if (result.files.size() < cap_) return false;
    result.capped = true;
    return true;
  }

  static FileStamp stamp_of(const struct stat& info) {
    const double ms = static_cast<double>(info.st_mtim.tv_sec) * 1000.0 +
                      static_cast<double>(info.st_mtim.tv_nsec) / 1e6;
    return FileStamp{.modified_ms = ms < 0 ? 0 : ms,
                     .size = static_cast<std::uint64_t>(info.st_size)};
  }

  std::size_t cap_;
};

}  // namespace

TreeStamps scan_tree_stamps(const std::filesystem::path& root, std::size_t cap) {
  Scan scan(cap);
  scan.folder(root.native(), "");
  return std::move(scan.result);
}

}  // namespace vorlik::agent
