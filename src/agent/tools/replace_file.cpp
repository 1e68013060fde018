/*
 * Fills a uniquely named temporary file in the target's own folder and renames it onto the target.
 * The order matters: write_synced must have written, synced and closed the content without error
 * before the rename is tried, and a failure after the creation leads to the unlink. Both names are
 * resolved through the same open folder descriptor, so they refer to one directory.
 */
#include "agent/tools/replace_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "agent/tools/tool_paths.hpp"
#include "core/ids.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent::tools {
namespace {

constexpr std::size_t write_chunk = 256 * 1024;

std::unexpected<ReplaceFailure> io_failure(int error) {
  return std::unexpected(ReplaceFailure{false, io_error_text({error, std::generic_category()})});
}

Expected<void, ReplaceFailure> write_synced(UniqueFd fd, std::string_view bytes,
                                            std::stop_token abort) {
  while (!bytes.empty()) {
    if (abort.stop_requested()) return std::unexpected(ReplaceFailure{true, "write aborted"});
    const ssize_t n = ::write(fd.get(), bytes.data(), std::min(bytes.size(), write_chunk));
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno and could repeat forever, so it is reported as EIO.
    if (n <= 0) return io_failure(n < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd.get()) != 0) return io_failure(errno);
  // close can report a late write error, so its result is checked before the caller goes on to
  // rename.
  if (::close(fd.release()) != 0) return io_failure(errno);
  return {};
}

}  // namespace

Expected<void, ReplaceFailure> replace_file_in(const ConfinedDir& folder, std::string_view name,
                                               std::string_view bytes, std::stop_token abort,
                                               mode_t mode) {
  const std::string target(name);
  const std::string temporary =
      fmt::format(".{}.vorlik-{}.tmp", is_valid_utf8(target) ? target : "file", new_uuid_v4());
  auto fd = create_file_in(folder, temporary, mode);
  if (!fd) return std::unexpected(ReplaceFailure{false, io_error_text(fd.error())});
  auto written = write_synced(std::move(*fd), bytes, abort);
  if (written &&
      ::renameat(folder.fd.get(), temporary.c_str(), folder.fd.get(), target.c_str()) != 0) {
    written = io_failure(errno);
  }
  if (!written) ::unlinkat(folder.fd.get(), temporary.c_str(), 0);
  return written;
}

}  // namespace vorlik::agent::tools
