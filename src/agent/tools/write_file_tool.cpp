// write_file: a whole file written beside its target and renamed over it, so a reader sees the
// old text or the new, never a mix, and an abort leaves the old text and no temporary file.
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "agent/tools/tool_args.hpp"
#include "agent/tools/tool_catalogue.hpp"
#include "agent/tools/tool_paths.hpp"
#include "core/ids.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent::tools {
namespace {

constexpr std::size_t write_chunk = 256 * 1024;

// The repository in a normal step, the artifacts folder when the repository refuses the path
// or the step is read-only.
std::expected<ConfinedTarget, std::string> writable_target(const RepoToolContext& context,
                                                           std::string_view request) {
  if (context.read_only) {
    if (!context.artifacts_folder) return std::unexpected("Repository writes are disabled for this mode");
    return open_target_in(*context.artifacts_folder, LinkPolicy::refused, request);
  }
  auto in_repository = open_target_in(context.repository_root, LinkPolicy::stay_inside, request);
  if (in_repository || !context.artifacts_folder) return in_repository;
  return open_target_in(*context.artifacts_folder, LinkPolicy::refused, request);
}

std::error_code last_error() { return {errno, std::generic_category()}; }

// Writes, flushes to the device and closes; "write aborted" when the abort comes first.
std::expected<void, std::string> write_all(UniqueFd fd, std::string_view content,
                                           std::stop_token abort) {
  while (!content.empty()) {
    if (abort.stop_requested()) return std::unexpected("write aborted");
    const ssize_t n = ::write(fd.get(), content.data(), std::min(content.size(), write_chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(io_error_text(n < 0 ? last_error() : std::make_error_code(std::errc::io_error)));
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd.get()) != 0) return std::unexpected(io_error_text(last_error()));
  if (::close(fd.release()) != 0) return std::unexpected(io_error_text(last_error()));
  return {};
}

}  // namespace

std::string exec_write_file(const RepoToolContext& context, const json& arguments) {
  const auto request = string_argument(arguments, "path");
  if (!request || request->empty()) return "Error: write_file requires a non-empty string path";
  const auto content = string_argument(arguments, "content");
  if (!content) return "Error: write_file requires string content";
  auto target = writable_target(context, *request);
  if (!target) return "Error: " + target.error();

  const auto cut = target->below.rfind('/');
  const std::string parent = cut == std::string::npos ? "" : target->below.substr(0, cut);
  const std::string name = cut == std::string::npos ? target->below : target->below.substr(cut + 1);
  auto folder = make_folder_beneath(target->root, parent);
  if (!folder) return "Error: " + file_error_text(folder.error(), *request);
  if (name.empty()) {
    return "Error: " + io_error_text(std::make_error_code(std::errc::is_a_directory));
  }
  if (context.abort.stop_requested()) return "Error: write aborted";

  const std::string temporary =
      fmt::format(".{}.vorlik-{}.tmp", is_valid_utf8(name) ? name : "file", new_uuid_v4());
  auto written = [&]() -> std::expected<void, std::string> {
    auto fd = create_file_in(*folder, temporary, 0666);
    if (!fd) return std::unexpected(file_error_text(fd.error(), *request));
    if (auto done = write_all(std::move(*fd), *content, context.abort); !done) return done;
    if (::renameat(folder->fd.get(), temporary.c_str(), folder->fd.get(), name.c_str()) != 0) {
      return std::unexpected(io_error_text(last_error()));
    }
    return {};
  }();
  if (!written) {
    ::unlinkat(folder->fd.get(), temporary.c_str(), 0);
    return "Error: " + written.error();
  }
  return fmt::format("Wrote {} bytes to {}", content->size(), *request);
}

}  // namespace vorlik::agent::tools
