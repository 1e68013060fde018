#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/confined.hpp"

// The component-by-component way beneath a root, for kernels without openat2 and for what
// openat2 cannot judge (an absolute link that leads back inside a project).
namespace vorlik::confined_detail {

// The names of a relative path, "" and "." dropped, ".." kept; none when a name holds a NUL.
std::optional<std::vector<std::string>> split_names(std::string_view relative);

// `relative` opened beneath `root_fd` one name at a time, each with O_NOFOLLOW. A link met on
// the way is read and its target walked in its place (under `stay_inside`), ".." goes back to
// the folder already held, and an absolute target counts only when it lies in the root.
FsResult<UniqueFd> walk_beneath(int root_fd, LinkPolicy links, std::string_view relative,
                                int flags);

}  // namespace vorlik::confined_detail
