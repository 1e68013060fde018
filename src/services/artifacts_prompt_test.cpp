/*
 * Compares whole rendered blocks with literal strings, so a change of wording or spacing in the
 * prompt shows up here. The first test covers the character limit, the second writes files into
 * the fixture's project and renders one artifact after another.
 */
#include "services/artifacts_prompt.hpp"

#include <gtest/gtest.h>

#include "services/artifacts_test_support.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

constexpr std::string_view kNote =
    "\n\n[... truncated \xe2\x80\x94 read the file at its path above for the full content]";

// Only kind, slug and title vary. The project stays "p1", the one whose folder `project()` names
// in the expected paths.
db::Artifact artifact(std::string kind, std::string slug, std::string title) {
  return {
      "art_1", "p1", std::nullopt, std::nullopt, std::move(kind), std::move(slug), std::move(title),
      "",      ""};
}

TEST(TruncateForPrompt, CutsAtCharactersNotBytes) {
  // Counted in bytes: the note has 72 characters, and its dash takes three bytes.
  EXPECT_EQ(kNote.size(), 74u);
  const std::string exact(25'000, 'a');
  EXPECT_EQ(truncate_for_prompt(exact), exact);
  EXPECT_EQ(truncate_for_prompt(exact + "b"), exact + std::string(kNote));
  // Each character here takes two bytes, so the text has 50,002 bytes and the cut must keep
  // 50,000. A limit counted in bytes would keep only 12,500 characters.
  std::string wide;
  for (int i = 0; i < 25'001; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(truncate_for_prompt(wide), wide.substr(0, 50'000) + std::string(kNote));
}

using AttachedArtifacts = testing::ArtifactFixture;

TEST_F(AttachedArtifacts, BlocksByKind) {
  const std::string specs = (project() / "specs").string();
  write_file(project() / "specs/checkout.md", "# Checkout\nPay with card.\n\n");
  EXPECT_EQ(
      render_attached_artifact(root, artifact("spec", "checkout", "Checkout")).value(),
      "## Spec: Checkout\nSource file: " + specs + "/checkout.md\n\n# Checkout\nPay with card.");
  // No file was written for this link, yet the block succeeds and names the path in place of the
  // text.
  EXPECT_EQ(render_attached_artifact(root, artifact("link", "gone", "Gone")).value(),
            "## Saved link: Gone\nSource file: " + (project() / "links/gone.md").string() +
                "\n\n[file missing at " + (project() / "links/gone.md").string() + "]");
  // Images and files are only pointed at, whatever they hold.
  EXPECT_EQ(
      render_attached_artifact(root, artifact("image", "logo", "Logo")).value(),
      "## Image: Logo\nRead-only image reference at: " + (project() / "images/logo.svg").string());
  EXPECT_EQ(render_attached_artifact(root, artifact("file", "a.pdf", "a.pdf")).value(),
            "## File: a.pdf\nRead-only file reference at: " + (project() / "files/a.pdf").string());

  const std::string prototype =
      "## Prototype: Shop\nRead-only HTML/CSS reference at: " + (project() / "shop").string() +
      "\nBrowse its pages (index.html and linked pages) for layout, tokens, and interaction "
      "states. Do NOT modify it.";
  // Whitespace alone trims to nothing, so the HANDOFF.md heading must not appear.
  write_file(project() / "shop/HANDOFF.md", " \n\t");
  EXPECT_EQ(render_attached_artifact(root, artifact("prototype", "shop", "Shop")).value(),
            prototype);
  write_file(project() / "shop/HANDOFF.md", "\nUse the blue tokens.\n");
  EXPECT_EQ(render_attached_artifact(root, artifact("prototype", "shop", "Shop")).value(),
            prototype + "\n\n### HANDOFF.md\nUse the blue tokens.");
  // The refusal comes from `artifact_path`, before the "file" branch is reached.
  EXPECT_EQ(render_attached_artifact(root, artifact("file", "../x", "x")).error(),
            (AppError{400, "Invalid artifact filename"}));
}

}  // namespace
}  // namespace vorlik::services
