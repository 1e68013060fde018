#include "agent/run/run_context.hpp"

#include <fmt/format.h>

#include <vector>

#include "agent/run/flow_resolution.hpp"
#include "db/repos/artifacts.hpp"
#include "services/artifacts_prompt.hpp"

namespace vorlik::agent {
namespace {

constexpr std::string_view kAttachedIntro =
    "The user attached these artifacts from prior work. Treat briefs, memos, research, plans, "
    "PRDs, specs, and prompts as decision/scope sources; prototypes and images as visual "
    "references; documents/links as supporting context; and arbitrary files according to their "
    "filename and format.";

using Fail = std::unexpected<std::string>;

}  // namespace

void append_piece(std::string& text, std::string_view piece) {
  if (!text.empty()) text += "\n\n";
  text += piece;
}

Expected<std::string, std::string> attached_artifacts_section(const RunDriveInput& input) {
  auto rows = db::list_thread_artifact_rows(*input.db, input.thread.id);
  if (!rows) return Fail(rows.error().message);
  if (rows->empty()) return std::string();
  std::vector<std::string> blocks;
  for (const auto& artifact : *rows) {
    auto block = services::render_attached_artifact(input.settings->designs_dir, artifact);
    if (!block) return Fail(block.error().message);
    blocks.push_back(std::move(*block));
  }
  return fmt::format("# Attached project artifacts\n{}\n\n{}", kAttachedIntro,
                     fmt::join(blocks, "\n\n"));
}

Expected<std::string, std::string> workspace_section(const RunDriveInput& input) {
  auto section =
      services::artifact_workspace_section(input.settings->designs_dir, input.project.id);
  if (!section) return Fail(section.error().message);
  return std::move(*section);
}

}  // namespace vorlik::agent
