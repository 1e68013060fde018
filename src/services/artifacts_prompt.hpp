#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "db/repos/artifacts.hpp"

namespace vorlik::services {

inline constexpr std::size_t kPromptArtifactChars = 25'000;

// At most 25,000 characters; a longer text keeps its first 25,000 and ends with a note that
// sends the reader to the file.
std::string truncate_for_prompt(std::string_view text);

// The text of `relative` in the artifact's project folder, or none when it cannot be read (or
// is not UTF-8).
std::optional<std::string> text_in_project(const std::filesystem::path& root,
                                           const db::Artifact& artifact, std::string_view relative);

// The block that hands one attached artifact to a run's agents: text kinds inline their text,
// images and files are only pointed at, prototypes add their HANDOFF.md. A file that cannot be
// read never fails the block; only a path that `artifact_path` refuses does.
Result<std::string> render_attached_artifact(const std::filesystem::path& root,
                                             const db::Artifact& artifact);

// The section that hands a run the project's artifact workspace: its folder, made if need be,
// how to save results there and what it holds.
Result<std::string> artifact_workspace_section(const std::filesystem::path& root,
                                               std::string_view project_id);

}  // namespace vorlik::services
