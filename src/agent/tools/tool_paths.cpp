/*
 * Turns a path sent by a model into an opened root and a name below it, or into an error text the
 * model can read. A request is resolved as text first, and a root is opened only after it has
 * accepted the request. The file work then happens beneath the returned root, and its failures get
 * their wording from the error functions at the end.
 */
#include "agent/tools/tool_paths.hpp"

#include <fmt/format.h>

#include "core/confined_request.hpp"
#include "core/path_scope.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent::tools {

Result<ConfinedTarget> open_target_in(const std::filesystem::path& root, LinkPolicy links,
                                      std::string_view request) {
  auto scoped = TRY(resolve_below_root(root, request));
  auto opened = open_root(root, links);
  if (!opened) {
    const std::string path = path_to_text(root);
    // The status still follows the I/O error; only the message is replaced, by the wording the
    // tools use.
    return std::unexpected(AppError{app_error_from_io(opened.error(), path).status,
                                    file_error_text(opened.error(), path)});
  }
  return ConfinedTarget{std::move(*opened), std::move(scoped.below)};
}

Result<ConfinedTarget> open_readable_target(const RepoToolContext& context,
                                            std::string_view request) {
  struct Root {
    const std::filesystem::path* path;
    LinkPolicy links;
  };
  Root roots[3];
  std::size_t count = 0;
  roots[count++] = {&context.repository_root, LinkPolicy::stay_inside};
  if (context.artifacts_folder) roots[count++] = {&*context.artifacts_folder, LinkPolicy::refused};
  if (context.additional_readable_folder) {
    roots[count++] = {&*context.additional_readable_folder, LinkPolicy::stay_inside};
  }
  // The first root that accepts the text is final. If it cannot be opened, that error is returned
  // and the later roots are not tried.
  for (std::size_t i = 0; i < count; ++i) {
    if (resolve_in_root(*roots[i].path, request)) {
      return open_target_in(*roots[i].path, roots[i].links, request);
    }
  }
  return std::unexpected(path_escapes(request));
}

std::string file_error_text(const std::error_code& error, std::string_view request) {
  // Error numbers mean something only within their category, so confined refusals are picked out
  // before the system wording applies.
  if (error.category() == confined_category()) {
    return confined_error(error, request, request).message;
  }
  return io_error_text(error);
}

std::string io_error_text(const std::error_code& error) {
  return fmt::format("{} (os error {})", error.message(), error.value());
}

}  // namespace vorlik::agent::tools
