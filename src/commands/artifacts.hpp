#pragma once

#include <span>
#include <string>

#include "commands/command_table.hpp"
#include "core/json_shape.hpp"

namespace vorlik::commands {

struct ArtifactContent {
  std::string content;
};

// The answer of a change that has nothing else to tell.
struct Acknowledged {
  bool ok = true;
};

// list_artifacts, get_artifact_content, delete_artifact, reveal_artifact_file,
// list_thread_artifacts, set_thread_artifacts, open_preview.
std::span<const CommandSpec> artifact_commands();

}  // namespace vorlik::commands

namespace vorlik {

template <>
struct JsonShape<commands::ArtifactContent> {
  static constexpr std::string_view name = "ArtifactContent";
  static constexpr auto fields = std::tuple{
      json_field("content", &commands::ArtifactContent::content),
  };
};

template <>
struct JsonShape<commands::Acknowledged> {
  static constexpr std::string_view name = "Acknowledged";
  static constexpr auto fields = std::tuple{
      json_field("ok", &commands::Acknowledged::ok),
  };
};

}  // namespace vorlik
