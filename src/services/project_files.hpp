#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_shape.hpp"
#include "db/db.hpp"

namespace vorlik::services {

// A read keeps at most this much of a file; the zero-byte test looks at the first
// `binary_probe_bytes` of what was read.
inline constexpr std::size_t max_file_read_bytes = 400'000;
inline constexpr std::size_t binary_probe_bytes = 8'192;

enum class FileEntryType { dir, file };

struct ProjectFileEntry {
  std::string name;
  std::string path;  // relative to the repository, "/"-joined
  FileEntryType type = FileEntryType::file;

  friend bool operator==(const ProjectFileEntry&, const ProjectFileEntry&) = default;
};

struct ProjectFileContent {
  std::string path;
  std::string content;  // empty when binary
  bool truncated = false;
  bool binary = false;
  std::uint64_t size = 0;

  friend bool operator==(const ProjectFileContent&, const ProjectFileContent&) = default;
};

// Folders first, then names without regard to case, then the names themselves byte by byte.
bool file_entry_order(const ProjectFileEntry& a, const ProjectFileEntry& b);

// One level of `dir` (the root when absent) inside the repository folder `root`, in
// `file_entry_order`, without symbolic links, special files and the folders nobody browses.
Result<std::vector<ProjectFileEntry>> list_files_in_root(const std::filesystem::path& root,
                                                         std::optional<std::string_view> dir);

// The start of one regular file inside `root`. Links that lead out of the root, folders, pipes,
// sockets and devices are refused without waiting on them.
Result<ProjectFileContent> read_file_in_root(const std::filesystem::path& root,
                                             std::string_view path);

Result<std::vector<ProjectFileEntry>> list_project_files(db::Db& db, std::string_view id,
                                                         std::optional<std::string_view> dir);
Result<ProjectFileContent> read_project_file(db::Db& db, std::string_view id,
                                             std::string_view path);

}  // namespace vorlik::services

namespace vorlik {

inline constexpr std::array<std::string_view, 2> kFileEntryTypeNames = {"dir", "file"};

template <>
struct JsonEnum<services::FileEntryType> {
  static constexpr WireNames names{"FileEntryType", kFileEntryTypeNames};
};

template <>
struct JsonShape<services::ProjectFileEntry> {
  using E = services::ProjectFileEntry;
  static constexpr std::string_view name = "ProjectFileEntry";
  static constexpr auto fields = std::tuple{
      json_field("name", &E::name),
      json_field("path", &E::path),
      json_field("type", &E::type),
  };
};

template <>
struct JsonShape<services::ProjectFileContent> {
  using C = services::ProjectFileContent;
  static constexpr std::string_view name = "ProjectFileContent";
  static constexpr auto fields = std::tuple{
      json_field("path", &C::path),           json_field("content", &C::content),
      json_field("truncated", &C::truncated), json_field("binary", &C::binary),
      json_field("size", &C::size),
  };
};

}  // namespace vorlik
