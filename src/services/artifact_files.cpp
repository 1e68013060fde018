#include "services/artifact_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/utf8.hpp"

namespace vorlik::services {

std::expected<UniqueFd, std::error_code> open_managed_file(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return UniqueFd(fd);
}

std::expected<std::string, std::error_code> read_managed_file(const std::filesystem::path& path) {
  auto fd = open_managed_file(path);
  if (!fd) return std::unexpected(fd.error());
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

AppError managed_file_error(const std::error_code& error, std::string_view path) {
  if (error == std::errc::too_many_symbolic_link_levels) {
    return AppError{400, "Symlinks are not supported"};
  }
  return app_error_from_io(error, path);
}

Result<std::string> read_managed_text(const std::filesystem::path& path) {
  auto bytes = read_managed_file(path);
  if (!bytes) return std::unexpected(managed_file_error(bytes.error(), path_to_text(path)));
  if (!is_valid_utf8(*bytes)) {
    return fail(500, "File is not valid UTF-8: " + path_to_text(path));
  }
  return std::move(*bytes);
}

}  // namespace vorlik::services
