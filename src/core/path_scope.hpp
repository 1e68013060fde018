#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vorlik {

// Lexical clean-up only: "." components and repeated or trailing separators go, and each ".."
// removes the component kept before it. A ".." with nothing before it stays, also right after
// the root ("/.." stays "/.."), and a later ".." removes it like any other component.
std::filesystem::path normalize_path(const std::filesystem::path& path);

// Whether `path` begins with `prefix` by whole components ("/repo-old" does not begin with
// "/repo"). Repeated separators and "." components do not count; ".." is an ordinary name here.
bool path_has_prefix(const std::filesystem::path& path, const std::filesystem::path& prefix);

// The text a window or a model sent, resolved against `root` without touching the disk: an
// empty request means the root itself, an absolute one is taken as it is. The normalised result
// must lie inside the normalised root, else 400 "Path escapes the repository: <request>". A
// request holding a NUL byte names nothing the platform can open and is refused the same way.
Result<std::filesystem::path> resolve_in_root(const std::filesystem::path& root,
                                              std::string_view request);

// A request resolved lexically inside a root: the normalised path, and its names after the
// root joined with "/" byte for byte ("" for the root itself), ready to open beneath it.
struct ScopedPath {
  std::filesystem::path path;
  std::string below;
};

// `resolve_in_root`, with the part below the root split off.
Result<ScopedPath> resolve_below_root(const std::filesystem::path& root, std::string_view request);

// 400 "Path escapes the repository: <request>": the one refusal of a path outside its root.
AppError path_escapes(std::string_view request);

// `target`'s components after `root`, as text joined by "/" ("" for the root itself); the whole
// target as text when it does not lie under `root`. Invalid UTF-8 becomes U+FFFD.
std::string relative_display_path(const std::filesystem::path& root,
                                  const std::filesystem::path& target);

// The last component as text when it is an ordinary name (a trailing "/" does not count);
// otherwise, for "/" or a path ending in "..", the whole path as text.
std::string final_name_text(const std::filesystem::path& path);

}  // namespace vorlik
