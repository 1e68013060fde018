/*
 * Joins text and line break in one buffer before writing, so a single write normally carries both;
 * a partial write is resumed and an interrupted one retried.
 */
#include "core/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace vorlik {

void log_plain_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere left to report to
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace vorlik
