/*
 * Resolves, compares and shortens paths as text, without asking the file system. The functions
 * first split a path into names and then work on whole names, so separators and "." parts never
 * affect a comparison. Requests are joined to the root, normalised and only then checked against
 * the root.
 */
#include "core/path_scope.hpp"

#include <algorithm>
#include <vector>

#include "core/utf8.hpp"

namespace vorlik {
namespace {

// A path as the platform splits it: a root marker or none, then names ("." dropped).
struct Components {
  bool rooted = false;
  std::vector<std::string_view> names;
};

// The names are views into `text`, which must outlive the result. Empty pieces are dropped, so
// "/a//b/" gives a root marker and the names "a" and "b".
Components split(std::string_view text) {
  Components parts{.rooted = text.starts_with('/')};
  std::size_t start = 0;
  // `start` may equal the size, after a trailing "/" or for empty text. That last piece is empty
  // and is dropped.
  while (start <= text.size()) {
    std::size_t end = std::min(text.find('/', start), text.size());
    std::string_view name = text.substr(start, end - start);
    if (!name.empty() && name != ".") parts.names.push_back(name);
    start = end + 1;
  }
  return parts;
}

std::filesystem::path join_components(bool rooted, const std::vector<std::string_view>& names) {
  std::string text = rooted ? "/" : "";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += '/';
    text.append(names[i]);
  }
  return std::filesystem::path(std::move(text));
}

bool has_prefix(const Components& path, const Components& prefix) {
  // The size test comes first because std::equal reads as many names from `path` as `prefix` has.
  return path.rooted == prefix.rooted && path.names.size() >= prefix.names.size() &&
         std::equal(prefix.names.begin(), prefix.names.end(), path.names.begin());
}

}  // namespace

std::filesystem::path normalize_path(const std::filesystem::path& path) {
  Components parts = split(path.native());
  // Works as a stack. For "a/../../b", "a" is pushed and popped, the second ".." finds nothing and
  // stays, and "b" follows, giving "../b".
  std::vector<std::string_view> kept;
  for (std::string_view name : parts.names) {
    if (name != "..") {
      kept.push_back(name);
    } else if (!kept.empty()) {
      kept.pop_back();
    } else {
      kept.push_back(name);
    }
  }
  return join_components(parts.rooted, kept);
}

bool path_has_prefix(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  return has_prefix(split(path.native()), split(prefix.native()));
}

Result<std::filesystem::path> resolve_in_root(const std::filesystem::path& root,
                                              std::string_view request) {
  if (request.find('\0') != std::string_view::npos) return std::unexpected(path_escapes(request));
  std::string_view wanted = request.empty() ? std::string_view(".") : request;
  std::string candidate;
  // An absolute request replaces the root instead of being appended, and must pass the same check
  // below.
  if (wanted.starts_with('/') || root.empty()) {
    candidate = wanted;
  } else {
    candidate = root.native();
    if (!candidate.ends_with('/')) candidate += '/';
    candidate += wanted;
  }
  // Normalising has to come before the check: "/work/repo/../x" still begins with the names of
  // "/work/repo", but its normal form "/work/x" does not.
  std::filesystem::path normal = normalize_path(candidate);
  if (!path_has_prefix(normal, normalize_path(root))) return std::unexpected(path_escapes(request));
  return normal;
}

Result<ScopedPath> resolve_below_root(const std::filesystem::path& root, std::string_view request) {
  auto path = TRY(resolve_in_root(root, request));
  // The path has passed the root check, so it starts with at least this many names and the loop
  // can skip them.
  const std::size_t skipped = split(normalize_path(root).native()).names.size();
  // These names point into `path`, so `below` must be complete before `path` is moved out.
  Components parts = split(path.native());
  std::string below;
  for (std::size_t i = skipped; i < parts.names.size(); ++i) {
    if (!below.empty()) below += '/';
    below.append(parts.names[i]);
  }
  return ScopedPath{std::move(path), std::move(below)};
}

AppError path_escapes(std::string_view request) {
  return AppError{400, "Path escapes the repository: " + std::string(request)};
}

std::string relative_display_path(const std::filesystem::path& root,
                                  const std::filesystem::path& target) {
  Components parts = split(target.native());
  Components prefix = split(root.native());
  // Neither path is normalised here, so a ".." in either is compared as a name.
  if (!has_prefix(parts, prefix)) return path_to_text(target);
  std::string text;
  for (std::size_t i = prefix.names.size(); i < parts.names.size(); ++i) {
    if (!text.empty()) text += '/';
    text += decode_utf8_lossy(parts.names[i]);
  }
  return text;
}

std::string final_name_text(const std::filesystem::path& path) {
  Components parts = split(path.native());
  if (parts.names.empty() || parts.names.back() == "..") return path_to_text(path);
  return decode_utf8_lossy(parts.names.back());
}

}  // namespace vorlik
