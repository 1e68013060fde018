/*
 * Turns git status output and the JSON input of tool calls into paths relative to a repository
 * root. Both routes end in relative_repo_path, which works on the text of the paths alone and
 * gives nothing for a path that is not strictly below the root. Status records are parsed in git's
 * order and can then be folded into a map by path; tool inputs are searched for strings under
 * path-like keys, filtered by tool and shape, and stripped of duplicates. No state is kept between
 * calls.
 */
#include "agent/changes/change_paths.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent {
namespace {

// "." dropped, ".." removes the previous component (never above "/"), nothing read from disk.
std::vector<std::string_view> normalised_components(std::string_view path) {
  // The parts are views into the caller's text, which must outlive them. A leading slash leaves no
  // trace, and "/a//b/../c" gives "a", "c".
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return parts;
}

// The first `count` characters of `text` and what follows them.
std::pair<std::string_view, std::string_view> split_after_scalars(std::string_view text,
                                                                  std::size_t count) {
  const std::string_view head = prefix_within_scalars(text, count);
  return {head, text.substr(head.size())};
}

// True for "notes.md" and ".gitignore", false for "notes." and "a.b-c": what follows the last dot
// must be non-empty and all ASCII letters or digits.
bool ends_in_extension(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(dot) + 1, text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// Case and separators are ignored, so "file_path", "filePath" and "file-path" all compare as
// "filepath".
bool is_path_key(const std::string& key) {
  std::string squeezed;
  for (char c : key) {
    if (c != '-' && c != '_') squeezed += c;
  }
  static constexpr std::array<std::string_view, 5> kKeys = {"path", "file", "filepath", "filename",
                                                            "targetfile"};
  const std::string lowered = to_lower(squeezed);
  return std::find(kKeys.begin(), kKeys.end(), lowered) != kKeys.end();
}

// The match is exact, case included: "edit" is not "Edit".
bool is_file_writing_tool(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kTools = {"Edit", "Write", "MultiEdit",
                                                             "write_file", "NotebookEdit"};
  return std::find(kTools.begin(), kTools.end(), name) != kTools.end();
}

}  // namespace

std::optional<std::string> relative_repo_path(const std::filesystem::path& root,
                                              std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string& root_text = root.native();
  const std::string joined =
      path.front() == '/' ? std::string(path) : root_text + "/" + std::string(path);
  const auto root_parts = normalised_components(root_text);
  const auto parts = normalised_components(joined);
  // The size test turns away the root itself and also keeps std::equal from reading past the end
  // of parts. Comparing whole components matters: with root "/work/app", "../app2/x" becomes work,
  // app2, x and fails at the second part, where a plain text prefix test would accept it.
  if (parts.size() <= root_parts.size() ||
      !std::equal(root_parts.begin(), root_parts.end(), parts.begin())) {
    return std::nullopt;
  }
  std::string relative;
  for (std::size_t i = root_parts.size(); i < parts.size(); ++i) {
    if (!relative.empty()) relative += '/';
    relative += parts[i];
  }
  return decode_utf8_lossy(relative);
}

std::vector<PorcelainRecord> parse_porcelain_records(std::string_view output,
                                                     const std::filesystem::path& root,
                                                     std::string_view prefix) {
  std::vector<PorcelainRecord> records;
  bool skip_next = false;
  while (!output.empty()) {
    const std::size_t end = output.find('\0');
    const std::string_view raw = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (raw.empty()) continue;
    if (std::exchange(skip_next, false)) continue;  // the source path of a rename

    const std::string record = decode_utf8_lossy(raw);
    // The shortest usable record is two status characters, a space and one character of path. " M
    // src/a.cpp" splits into " M" and "src/a.cpp".
    if (count_scalars(record) < 4) continue;
    const auto [code, rest] = split_after_scalars(record, 2);
    std::string_view path = split_after_scalars(rest, 1).second;
    const char x = code.front();
    const char y = code.back();
    // Set before the prefix and root checks below, so a rename that they drop still takes its
    // source path with it; otherwise that path would be read as a record of its own.
    if (x == 'R' || y == 'R') skip_next = true;

    std::string kind = "modified";
    // The order decides mixed codes: "AD" counts as added, "RD" as deleted, and a plain rename
    // stays "modified".
    if (x == 'A' || y == 'A' || code == "??") {
      kind = "added";
    } else if (x == 'D' || y == 'D') {
      kind = "deleted";
    }
    // The prefix is cut off before the path is resolved against root: with prefix "app/",
    // "app/src/a.cpp" becomes "src/a.cpp", and records elsewhere are left out.
    if (!path.starts_with(prefix)) continue;
    path.remove_prefix(prefix.size());
    auto relative = relative_repo_path(root, path);
    if (!relative) continue;
    records.push_back({std::move(*relative), GitStatusEntry{std::string(code), std::move(kind)}});
  }
  return records;
}

std::map<std::string, GitStatusEntry> status_by_path(const std::vector<PorcelainRecord>& records) {
  std::map<std::string, GitStatusEntry> entries;
  // When a path occurs twice, the later record wins.
  for (const auto& record : records) entries[record.path] = record.entry;
  return entries;
}

std::map<std::string, GitStatusEntry> parse_porcelain_status(std::string_view output,
                                                             const std::filesystem::path& root,
                                                             std::string_view prefix) {
  return status_by_path(parse_porcelain_records(output, root, prefix));
}

void collect_path_strings(const json& value, std::vector<std::string>& out) {
  if (value.is_array()) {
    for (const auto& element : value) collect_path_strings(element, out);
  } else if (value.is_object()) {
    // The sorted object form walks keys in ascending order.
    for (const auto& [key, item] : value.items()) {
      // Only a string directly under a path key is taken. {"files": ["a.txt"]} yields nothing, as
      // array elements have no key, while {"files": [{"path": "a.txt"}]} yields "a.txt". A path
      // key holding an object or array is searched further.
      if (is_path_key(key) && item.is_string()) {
        out.push_back(item.get<std::string>());
      } else {
        collect_path_strings(item, out);
      }
    }
  }
}

std::vector<std::string> tool_use_paths(const std::filesystem::path& root,
                                        std::string_view tool_name, const json& input) {
  std::vector<std::string> candidates;
  // For these tools the two top-level keys are accepted without the shape test below, so a Write
  // to "Makefile" counts, though the name has neither slash nor extension.
  if (is_file_writing_tool(tool_name) && input.is_object() && !input.empty()) {
    for (const char* key : {"path", "file_path"}) {
      auto found = input.find(key);
      if (found != input.end() && found->is_string())
        candidates.push_back(found->get<std::string>());
    }
  }
  std::vector<std::string> gathered;
  collect_path_strings(input, gathered);
  if (to_lower(tool_name).find("codex") != std::string::npos) {
    candidates.insert(candidates.end(), gathered.begin(), gathered.end());
  }
  // For the remaining tools a string must look like a path, since a key such as "file" may hold
  // something else. What was already added above may be added again here.
  for (const auto& text : gathered) {
    if (text.find_first_of("/\\") != std::string::npos || ends_in_extension(text)) {
      candidates.push_back(text);
    }
  }

  std::vector<std::string> paths;
  for (const auto& candidate : candidates) {
    auto relative = relative_repo_path(root, candidate);
    // Duplicates are compared after normalising, so "src/./a.cpp" and "src/a.cpp" become one
    // entry, kept at its first position.
    if (relative && std::find(paths.begin(), paths.end(), *relative) == paths.end()) {
      paths.push_back(std::move(*relative));
    }
  }
  return paths;
}

}  // namespace vorlik::agent
