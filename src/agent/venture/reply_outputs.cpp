/*
 * Turns a finished answer into the text that gets stored: the artifact step saves and rewrites it
 * first, and the evidence and scorecard blocks are then cut from what that step returns.
 */
#include "agent/venture/reply_outputs.hpp"

#include "agent/tools/artifact_tool.hpp"
#include "agent/venture/founder_blocks.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"

namespace vorlik::agent {
namespace {

std::string without_blocks(std::string_view text, const Regex& blocks) {
  auto removed = blocks.replace_all(text, "");
  // A replacement that fails falls back to the text it was given, so the reply keeps its blocks
  // rather than being lost.
  return std::string(trim(removed ? *removed : text));
}

}  // namespace

std::string save_reply_artifacts(const std::filesystem::path& artifacts_dir,
                                 std::string_view answer, std::stop_token cancel) {
  const std::string saved = tools::save_artifact_blocks(artifacts_dir, answer, std::move(cancel));
  return without_blocks(without_blocks(saved, orchestrator::evidence_block_pattern()),
                        orchestrator::scorecard_block_pattern());
}

}  // namespace vorlik::agent
