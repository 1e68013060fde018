#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "core/confined.hpp"

namespace vorlik::agent::tools {

struct ReplaceFailure {
  bool aborted = false;  // the abort came before the content was all written
  std::string message;   // the system's words otherwise
};

// `bytes` as the file `name` directly in `folder`: written to a new hidden file beside it,
// synced and renamed over it, so a reader sees the old content or the new, never a mix. On any
// failure, the abort included, the temporary file is removed and the old file is untouched.
// The new file is created with `mode` (before the umask).
Expected<void, ReplaceFailure> replace_file_in(const ConfinedDir& folder, std::string_view name,
                                               std::string_view bytes, std::stop_token abort,
                                               mode_t mode = 0666);

}  // namespace vorlik::agent::tools
