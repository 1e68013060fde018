#include "agent/run/run_context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "agent/run/flow_resolution.hpp"
#include "agent/venture/founder_context.hpp"
#include "db/repos/artifacts.hpp"
#include "services/artifacts_prompt.hpp"
#include "services/artifacts_store.hpp"

namespace vorlik::agent {
namespace {

constexpr std::string_view kAttachedIntro =
    "The user attached these artifacts from prior work. Treat briefs, memos, research, plans, "
    "PRDs, specs, and prompts as decision/scope sources; prototypes and images as visual "
    "references; documents/links as supporting context; and arbitrary files according to their "
    "filename and format.";
constexpr std::string_view kWorkspaceText =
    "# Project artifacts\nYou can save durable results from this conversation as project-linked "
    "artifacts. Use the `create_artifact` tool when available. Artifacts are not limited to "
    "Markdown: use `file` with a safe `filename` plus either `content` for any text format (HTML, "
    "JSON, CSV, XML, source code, plain text, and so on) or `data_base64` for any binary format "
    "(PDF, DOCX, XLSX, PPTX, PNG, ZIP, and so on). Semantic Markdown kinds (`prompt`, `document`, "
    "`brief`, `memo`, `research`, `plan`, `prd`), links, and SVG images remain available. "
    "Founder-role deliverables must use their role-specific kind and a stable slug so later runs "
    "revise the canonical document instead of creating duplicates.\n\nIf `create_artifact` is "
    "unavailable, append one fenced `vorlik-artifact` JSON block per artifact to the end of your "
    "response using the same fields. Vorlik removes the block and saves it after the run. The "
    "artifact workspace is {}.\n\nExisting project artifacts:\n{}";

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
  const auto& root = input.settings->designs_dir;
  auto folder = services::ensure_artifacts_dir(root, input.project.id);
  if (!folder) return Fail(folder.error().message);
  auto scanned = services::scan_artifact_files(root, input.project.id);
  if (!scanned) return Fail(scanned.error().message);
  std::ranges::sort(*scanned, [](const auto& a, const auto& b) {
    return std::tie(a.kind, a.slug) < std::tie(b.kind, b.slug);
  });
  std::vector<std::string> lines;
  for (const auto& artifact : *scanned)
    lines.push_back(fmt::format("- {}: {}", artifact.kind, artifact.slug));
  const std::string list = lines.empty() ? "None yet." : fmt::format("{}", fmt::join(lines, "\n"));
  return fmt::format(fmt::runtime(kWorkspaceText), folder->string(), list);
}

Expected<void, std::string> append_founder_role_sections(std::string& text,
                                                         const RunDriveInput& input,
                                                         const KindSession& session) {
  if (!session.founder_role) return {};
  auto workspace = workspace_section(input);
  if (!workspace) return Fail(std::move(workspace).error());
  append_piece(text, *workspace);
  auto founder = orchestrator::append_founder_context(text, *input.db, input.settings->designs_dir,
                                                      input.project.id, session.specialists);
  if (!founder) return Fail(std::move(founder).error().message);
  return {};
}

}  // namespace vorlik::agent
