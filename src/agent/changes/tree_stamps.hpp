#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace vorlik::agent {

inline constexpr std::size_t kTreeScanCap = 20000;

struct FileStamp {
  // Unix milliseconds with the nanoseconds as fraction; 0 before the epoch.
  double modified_ms = 0;
  std::uint64_t size = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct TreeStamps {
  std::unordered_map<std::string, FileStamp> files;
  bool capped = false;
};

// Metadata of the regular files below `root`, keyed by their relative path, depth first in the
// order the file system lists them. Build output, dependencies and .git are not entered, links
// are neither followed nor recorded, and the scan stops at `cap` entries.
TreeStamps scan_tree_stamps(const std::filesystem::path& root, std::size_t cap = kTreeScanCap);

}  // namespace vorlik::agent
