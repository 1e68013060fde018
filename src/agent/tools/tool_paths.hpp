#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "agent/tools/tool_catalogue.hpp"
#include "core/confined.hpp"

// Where a model's path leads. The check by text comes first and names the path as the model
// sent it; everything is then opened beneath the accepting root's descriptor, so a link that
// leads out of the root, or a folder swapped for one, is refused by the kernel.
namespace vorlik::agent::tools {

// A request accepted by a root: the root opened, and the names below it ("" for the root).
struct ConfinedTarget {
  ConfinedDir root;
  std::string below;
};

// The first of the repository, the artifacts folder and the additional folder that accepts the
// request lexically. The artifacts folder is managed and holds no links; the other two keep the
// links that stay inside them. A refusal's message is the text to put after "Error: ".
Result<ConfinedTarget> open_readable_target(const RepoToolContext& context,
                                            std::string_view request);

// `root` opened with `links`, and the request resolved below it.
Result<ConfinedTarget> open_target_in(const std::filesystem::path& root, LinkPolicy links,
                                      std::string_view request);

// A failed file operation as a model reads it: the refusals of confined access in the
// window's words, anything else the system's message and its error number.
std::string file_error_text(const std::error_code& error, std::string_view request);

// The system's message and its error number: "No such file or directory (os error 2)".
std::string io_error_text(const std::error_code& error);

}  // namespace vorlik::agent::tools
