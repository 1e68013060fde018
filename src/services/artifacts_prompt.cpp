/*
 * Turns artifacts on disk into prompt text for a run. One path renders a single attached artifact:
 * it resolves the path through the store, then either points at that path or reads the text
 * beneath the project's folder and cuts it to the prompt limit. The other path scans the project
 * and fills a fixed text with its folder and a sorted list. Failures to resolve a path or scan
 * reach the caller, while unreadable text becomes a placeholder or is left out.
 */
#include "services/artifacts_prompt.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "services/artifact_files.hpp"
#include "services/artifacts_store.hpp"

namespace vorlik::services {

namespace fs = std::filesystem;

namespace {

// The two `{}` are filled in order with the folder and the list. A literal brace added to this
// text must be doubled, or fmt reads it as a placeholder.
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

}  // namespace

std::string truncate_for_prompt(std::string_view text) {
  // The prefix ends between characters, so comparing byte sizes is enough to tell whether anything
  // was cut. The note comes on top of the limit.
  const std::string_view kept = prefix_within_scalars(text, kPromptArtifactChars);
  if (kept.size() == text.size()) return std::string(text);
  return std::string(kept) +
         "\n\n[... truncated \xe2\x80\x94 read the file at its path above for the full content]";
}

std::optional<std::string> text_in_project(const fs::path& root, const db::Artifact& artifact,
                                           std::string_view relative) {
  auto project = open_artifacts_dir(root, artifact.project_id);
  if (!project) return std::nullopt;
  auto text = read_artifact_text(*project, relative);
  if (!text) return std::nullopt;
  return std::move(*text);
}

Result<std::string> render_attached_artifact(const fs::path& root, const db::Artifact& artifact) {
  // This comes before the split by kind, so an unknown kind or a refused file name fails even for
  // blocks that read nothing.
  const fs::path path = TRY(artifact_path(root, artifact.project_id, artifact.kind, artifact.slug));
  const std::string relative = TRY(artifact_relative_path(artifact.kind, artifact.slug));
  const std::string shown = path_to_text(path);
  if (artifact.kind == "image") {
    return fmt::format("## Image: {}\nRead-only image reference at: {}", artifact.title, shown);
  }
  if (artifact.kind == "file") {
    return fmt::format("## File: {}\nRead-only file reference at: {}", artifact.title, shown);
  }
  if (artifact.kind == "prototype") {
    std::string block = fmt::format(
        "## Prototype: {}\nRead-only HTML/CSS reference at: {}\nBrowse its pages (index.html and "
        "linked pages) for layout, tokens, and interaction states. Do NOT modify it.",
        artifact.title, shown);
    const auto handoff = text_in_project(root, artifact, relative + "/HANDOFF.md");
    // `notes` is a view into `handoff`, which must outlive it. A missing or blank HANDOFF.md adds
    // no heading.
    const std::string_view notes = handoff ? trim(*handoff) : std::string_view();
    if (!notes.empty()) block += "\n\n### HANDOFF.md\n" + truncate_for_prompt(notes);
    return block;
  }
  const auto text = text_in_project(root, artifact, relative);
  // Trimming first keeps blank edges from using up the character limit.
  const std::string body =
      text ? truncate_for_prompt(trim(*text))
           : truncate_for_prompt(trim(fmt::format("[file missing at {}]", shown)));
  return fmt::format("## {}: {}\nSource file: {}\n\n{}",
                     artifact_kind_label(artifact.kind).value_or("Artifact"), artifact.title, shown,
                     body);
}

Result<std::string> artifact_workspace_section(const fs::path& root, std::string_view project_id) {
  const fs::path folder = TRY(ensure_artifacts_dir(root, project_id));
  auto scanned = TRY(scan_artifact_files(root, project_id));
  // Sorting by kind, then slug, makes the list independent of folder order: "file: b" comes before
  // "spec: a".
  std::ranges::sort(scanned, [](const auto& a, const auto& b) {
    return std::tie(a.kind, a.slug) < std::tie(b.kind, b.slug);
  });
  std::vector<std::string> lines;
  for (const auto& artifact : scanned)
    lines.push_back(fmt::format("- {}: {}", artifact.kind, artifact.slug));
  const std::string list = lines.empty() ? "None yet." : fmt::format("{}", fmt::join(lines, "\n"));
  return fmt::format(fmt::runtime(kWorkspaceText), folder.string(), list);
}

}  // namespace vorlik::services
