#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace vorlik::agent {

// A path as a text relative to `root` with "/" separators, after lexical normalisation of both;
// none for an empty path, a NUL byte, a path outside the root or the root itself.
std::optional<std::string> relative_repo_path(const std::filesystem::path& root,
                                              std::string_view path);

struct GitStatusEntry {
  std::string code;  // the two status letters
  std::string kind;  // "added", "modified" or "deleted"

  friend bool operator==(const GitStatusEntry&, const GitStatusEntry&) = default;
};

struct PorcelainRecord {
  std::string path;
  GitStatusEntry entry;
};

// Parses `status --porcelain=v1 -z` output. Its paths are relative to the top of the work tree;
// `prefix` (rev-parse --show-prefix: where the root sits in the work tree, with a trailing "/",
// or empty) keeps only the root's own paths and makes them relative to the root.
std::vector<PorcelainRecord> parse_porcelain_records(std::string_view output,
                                                     const std::filesystem::path& root,
                                                     std::string_view prefix);

// The records by path; of several records for one path the last counts.
std::map<std::string, GitStatusEntry> status_by_path(const std::vector<PorcelainRecord>& records);

std::map<std::string, GitStatusEntry> parse_porcelain_status(std::string_view output,
                                                             const std::filesystem::path& root,
                                                             std::string_view prefix);

// The strings found under path-like keys ("path", "file_path", "fileName", "target-file", …)
// anywhere in a tool call's arguments.
void collect_path_strings(const json& value, std::vector<std::string>& out);

// The paths below `root` that a tool call names, each once, in the order first named.
std::vector<std::string> tool_use_paths(const std::filesystem::path& root,
                                        std::string_view tool_name, const json& input);

}  // namespace vorlik::agent
