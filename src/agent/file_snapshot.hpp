#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorlik::agent {

// Only this much of a file is kept as text; the fingerprint still covers all of it.
inline constexpr std::size_t kSnapshotTextBytes = 409600;

// One captured state of a file. Two snapshots with one fingerprint have the same content.
struct FileSnapshot {
  std::string fingerprint;
  // None for a missing file; empty for a binary one; else the kept bytes decoded lossily.
  std::optional<std::string> text;
  bool missing = false;
  bool truncated = false;
  // A NUL byte within the kept bytes.
  bool binary = false;
};

// Builds a snapshot from content that arrives in pieces, so a file or a git blob of any size is
// fingerprinted whole while only the first bytes are kept.
class SnapshotBuilder {
 public:
  SnapshotBuilder();
  SnapshotBuilder(SnapshotBuilder&&) noexcept;
  SnapshotBuilder& operator=(SnapshotBuilder&&) noexcept;
  ~SnapshotBuilder();

  void add(std::string_view bytes);
  FileSnapshot finish() &&;

 private:
  struct Digest;
  std::unique_ptr<Digest> digest_;
  std::string kept_;
  std::uint64_t length_ = 0;
};

// A path that does not exist, is not a regular file or cannot be read.
FileSnapshot missing_snapshot();
FileSnapshot snapshot_from_bytes(std::string_view bytes);
// Follows links; reads the whole file in chunks.
FileSnapshot capture_file_snapshot(const std::filesystem::path& path);

}  // namespace vorlik::agent
