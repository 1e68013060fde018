#include "core/confined_request.hpp"

#include "core/path_scope.hpp"
#include "core/utf8.hpp"

namespace vorlik {

AppError confined_error(const std::error_code& error, std::string_view request,
                        std::string_view shown) {
  if (error == ConfinedErrc::escapes) return path_escapes(request);
  if (error == ConfinedErrc::link_refused) return AppError{400, "Symlinks are not supported"};
  if (error == ConfinedErrc::not_a_file) return AppError{400, "Path is not a file"};
  if (error == std::errc::is_a_directory) return AppError{400, "Path is a directory"};
  return app_error_from_io(error, shown);
}

Result<ConfinedDir> open_request_root(const std::filesystem::path& path, LinkPolicy links) {
  auto root = open_root(path, links);
  if (!root) {
    return fail(500, "Failed to resolve project root: " + path_to_text(path) + ": " +
                         root.error().message());
  }
  return std::move(*root);
}

}  // namespace vorlik
