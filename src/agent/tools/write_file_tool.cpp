// write_file: a whole file written beside its target and renamed over it, so a reader sees the
// old text or the new, never a mix, and an abort leaves the old text and no temporary file.
#include <fmt/format.h>

#include "agent/tools/replace_file.hpp"
#include "agent/tools/tool_args.hpp"
#include "agent/tools/tool_catalogue.hpp"
#include "agent/tools/tool_paths.hpp"

namespace vorlik::agent::tools {
namespace {

// The repository in a normal step, the artifacts folder when the repository refuses the path
// or the step is read-only.
Result<ConfinedTarget> writable_target(const RepoToolContext& context, std::string_view request) {
  if (context.read_only) {
    if (!context.artifacts_folder) return fail(403, "Repository writes are disabled for this mode");
    return open_target_in(*context.artifacts_folder, LinkPolicy::refused, request);
  }
  auto in_repository = open_target_in(context.repository_root, LinkPolicy::stay_inside, request);
  if (in_repository || !context.artifacts_folder) return in_repository;
  return open_target_in(*context.artifacts_folder, LinkPolicy::refused, request);
}

}  // namespace

std::string exec_write_file(const RepoToolContext& context, const json& arguments) {
  const auto request = string_argument(arguments, "path");
  if (!request || request->empty()) return "Error: write_file requires a non-empty string path";
  const auto content = string_argument(arguments, "content");
  if (!content) return "Error: write_file requires string content";
  auto target = writable_target(context, *request);
  if (!target) return "Error: " + target.error().message;

  const auto cut = target->below.rfind('/');
  const std::string parent = cut == std::string::npos ? "" : target->below.substr(0, cut);
  const std::string name = cut == std::string::npos ? target->below : target->below.substr(cut + 1);
  auto folder = make_folder_beneath(target->root, parent);
  if (!folder) return "Error: " + file_error_text(folder.error(), *request);
  if (name.empty()) {
    return "Error: " + io_error_text(std::make_error_code(std::errc::is_a_directory));
  }
  if (context.abort.stop_requested()) return "Error: write aborted";

  if (auto written = replace_file_in(*folder, name, *content, context.abort); !written) {
    return "Error: " + written.error().message;
  }
  return fmt::format("Wrote {} bytes to {}", content->size(), *request);
}

}  // namespace vorlik::agent::tools
