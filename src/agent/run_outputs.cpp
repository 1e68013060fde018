/*
 * Saves the artifact blocks found in an answer and returns the remaining text with its evidence
 * and scorecard blocks cut out as well.
 */
#include "agent/run_outputs.hpp"

#include "agent/tools/artifact_tool.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"

namespace vorlik::agent {
namespace {

std::string without_blocks(std::string_view text, std::string_view tag) {
  const std::string pattern = "```" + std::string(tag) + R"(\s*(.*?)\s*```)";
  // The lazy group ends at the first closing fence, and the dot must match line breaks for a block
  // to span lines.
  auto regex = Regex::compile(pattern, {.dot_matches_new_line = true});
  // A failed compile or replace keeps the blocks in the text instead of losing the answer.
  if (!regex) return std::string(text);
  auto removed = regex->replace_all(text, "");
  return std::string(trim(removed ? *removed : text));
}

}  // namespace

std::string save_reply_artifacts(std::string_view answer,
                                 const std::filesystem::path& artifacts_dir,
                                 std::stop_token cancel) {
  const std::string saved = tools::save_artifact_blocks(artifacts_dir, answer, std::move(cancel));
  return without_blocks(without_blocks(saved, "evidence-json"), "gate-scorecard");
}

}  // namespace vorlik::agent
