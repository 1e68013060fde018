#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/confined.hpp"

namespace vorlik::agent {

// Only this much of a file is kept as text.
inline constexpr std::size_t kSnapshotTextBytes = 409600;
// A file up to this size is fingerprinted whole. A larger one is fingerprinted by its first
// kSnapshotTextBytes + 1 bytes, its size and its modification time, so a tool call naming a
// huge file does not read all of it on the run's pump.
inline constexpr std::uint64_t kWholeFingerprintBytes = 16 << 20;

// What stands in for the content of a file too large to read whole.
struct FileIdentity {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
};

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
  // With an identity when what was added is only the start of the content.
  FileSnapshot finish(std::optional<FileIdentity> identity = std::nullopt) &&;

 private:
  struct Digest;
  std::unique_ptr<Digest> digest_;
  std::string kept_;
  std::uint64_t length_ = 0;
};

// A path that does not exist, is not a regular file or cannot be read.
FileSnapshot missing_snapshot();
FileSnapshot snapshot_from_bytes(std::string_view bytes);
// The file `relative` beneath the project folder `root`, read in chunks, whole up to
// kWholeFingerprintBytes; a link is followed only while it stays inside the folder, so a file
// outside is never read.
FileSnapshot capture_file_snapshot(const std::filesystem::path& root, std::string_view relative);
// The same beneath a project folder opened once with `open_project_folder` for many captures;
// in a folder that did not open every file is missing.
std::optional<ConfinedDir> open_project_folder(const std::filesystem::path& root);
FileSnapshot capture_file_snapshot(const std::optional<ConfinedDir>& folder,
                                   std::string_view relative);

}  // namespace vorlik::agent
