/*
 * Builds the pieces of text a run's steps get beside their prompt: the artifacts linked to the
 * thread and the project's artifact workspace. Both are made from the run's input, and a failure
 * to read or render goes back to the caller.
 */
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

}  // namespace

// An empty piece still adds the blank line to a text that isn't empty.
void append_piece(std::string& text, std::string_view piece) {
  if (!text.empty()) text += "\n\n";
  text += piece;
}

Result<std::string> attached_artifacts_section(const RunDriveInput& input) {
  const auto rows = TRY(db::list_thread_artifact_rows(*input.db, input.thread.id));
  if (rows.empty()) return std::string();
  std::vector<std::string> blocks;
  // One artifact that can't be rendered fails the whole section, rather than being left out
  // unnoticed.
  for (const auto& artifact : rows)
    blocks.push_back(
        TRY(services::render_attached_artifact(input.settings->designs_dir, artifact)));
  return fmt::format("# Attached project artifacts\n{}\n\n{}", kAttachedIntro,
                     fmt::join(blocks, "\n\n"));
}

Result<std::string> workspace_section(const RunDriveInput& input) {
  return services::artifact_workspace_section(input.settings->designs_dir, input.project.id);
}

}  // namespace vorlik::agent
