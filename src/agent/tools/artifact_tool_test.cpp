/*
 * Runs the artifact tool against a scratch folder and compares its replies and the bytes it leaves
 * on disk. Single calls go through the fixture's create, which takes a fresh token from one shared
 * stop source, so a stop requested in a test holds for the calls after it. Replies with fenced
 * blocks go straight to save_artifact_blocks. One test also runs the store's own scan over the
 * same root, which ties the layout the tool writes to the layout the store reads.
 */
#include "agent/tools/artifact_tool.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/tools/tool_test_support.hpp"
#include "services/artifacts_store.hpp"

namespace vorlik::agent::tools {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

// Members are initialised in declaration order, so scratch must stay ahead of root and root ahead
// of folder. Nothing here creates folder on disk: a first successful create has to make it.
struct ArtifactFixture {
  vorlik::testing::ScratchDir scratch;
  fs::path root = scratch / "artifacts";
  fs::path folder = root / "project-1";
  std::stop_source abort;

  std::string create(const json& arguments) {
    return exec_create_artifact(folder, arguments, abort.get_token());
  }
};

TEST(CreateArtifact, SavesEachKindWhereTheStoreFindsIt) {
  ArtifactFixture f;
  // The padded, capitalised kind comes back as "memo", so it is trimmed and lower-cased before it
  // is matched.
  EXPECT_EQ(f.create({{"kind", " Memo "}, {"title", "T"}, {"content", "body"}}),
            "Created memo artifact 'T' at " + (f.folder / "memos/t.md").string());
  EXPECT_EQ(read_text(f.folder / "memos/t.md"), "# T\n\nbody\n");
  // The same title leads to the same file, so the second call is told as an update and replaces
  // the body instead of adding a second memo.
  EXPECT_EQ(f.create({{"kind", "memo"}, {"title", "T"}, {"content", "again"}}),
            "Updated memo artifact 'T' at " + (f.folder / "memos/t.md").string());
  EXPECT_EQ(read_text(f.folder / "memos/t.md"), "# T\n\nagain\n");

  // An HTML filename turns a file into a prototype, whatever the case of its extension, and the
  // content lands in report/index.html instead of under files.
  EXPECT_TRUE(f.create({{"kind", "file"},
                        {"title", "Report"},
                        {"filename", "report.HTML"},
                        {"content", "<html></html>"}})
                  .starts_with("Created prototype artifact 'Report' at "));
  EXPECT_EQ(read_text(f.folder / "report/index.html"), "<html></html>\n");
  EXPECT_TRUE(f.create({{"kind", "file"},
                        {"title", "Data"},
                        {"filename", "data.csv"},
                        {"content", "\na,b\n\n"}})
                  .starts_with("Created file artifact"));
  // Plain file content is kept byte for byte, blank edges included, while the memo and the HTML
  // page above each gained a closing newline.
  EXPECT_EQ(read_text(f.folder / "files/data.csv"), "\na,b\n\n");
  EXPECT_TRUE(f.create({{"kind", "file"},
                        {"title", "Bin"},
                        {"filename", "b.bin"},
                        {"data_base64", "AAE="},
                        {"content", "ignored"}})
                  .starts_with("Created file artifact"));
  // "AAE=" decodes to the two bytes 0 and 1, and data_base64 wins over content. The explicit
  // length matters: a string built from the bare literal would end at its leading zero byte.
  EXPECT_EQ(read_text(f.folder / "files/b.bin"), std::string("\0\1", 2));
  EXPECT_TRUE(f.create({{"kind", "link"}, {"title", "Site"}, {"url", "https://example.com"}})
                  .starts_with("Created link artifact"));
  // The link is stored in normalised form, here with the slash that the given URL lacked.
  EXPECT_EQ(read_text(f.folder / "links/site.md"), "# Site\n\n[Open link](https://example.com/)\n");

  const auto scanned = services::scan_artifact_files(f.root, "project-1");
  ASSERT_TRUE(scanned);
  std::vector<std::string> keys;
  for (const auto& artifact : *scanned) keys.push_back(artifact.kind + ":" + artifact.slug);
  // Sorting frees the comparison from the order of the scan. The memo written twice is listed
  // once, and files keep their extension in the slug.
  std::ranges::sort(keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"file:b.bin", "file:data.csv", "link:site", "memo:t",
                                            "prototype:report"}));
}

TEST(CreateArtifact, RefusesWithTheSpecifiedTexts) {
  ArtifactFixture f;
  struct Case {
    json arguments;
    std::string expected;
  };
  // Each case pins one refusal word for word. The title of 201 characters is one past the limit,
  // the slug "--" has no letter or number, and "AA" lacks the padding that would fill its group of
  // four.
  const Case cases[] = {
      {{{"kind", "memo"}}, "Error: title must not be empty"},
      {{{"kind", "memo"}, {"title", std::string(201, 't')}},
       "Error: title exceeds the 200-character limit"},
      {{{"kind", "spec"}, {"title", "T"}}, "Error: unsupported artifact kind"},
      {{{"kind", "memo"}, {"title", "T"}, {"slug", "--"}},
       "Error: title or slug must contain letters or numbers"},
      {{{"kind", "image"}, {"title", "T"}, {"svg", "<svg onclick='x()'></svg>"}},
       "Error: svg contains unsupported content: event handler attribute"},
      {{{"kind", "image"}, {"title", "T"}, {"data_base64", "AA"}, {"mime_type", "image/png"}},
       "Error: data_base64 is not valid base64"},
      {{{"kind", "file"}, {"title", "T"}, {"filename", "x.bin"}, {"data_base64", "AA"}},
       "Error: data_base64 is not valid base64"},
      {{{"kind", "file"}, {"title", "T"}, {"filename", "x.bin"}},
       "Error: file requires content or data_base64"},
      {{{"kind", "link"}, {"title", "T"}, {"url", "ftp://x"}},
       "Error: link url must be a valid http(s) URL"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.create(c.arguments), c.expected) << c.arguments;
  // Both image cases were refused before any directory was made, so not even an empty images
  // folder remains.
  EXPECT_FALSE(fs::exists(f.folder / "images"));
  // This comes last because a stop source cannot be reset. The memo arguments are otherwise
  // acceptable, which leaves the abort as the only reason to refuse.
  f.abort.request_stop();
  EXPECT_EQ(f.create({{"kind", "memo"}, {"title", "T"}}), "Error: artifact creation aborted");
}

TEST(CreateArtifact, RefusesLinksInTheManagedFolder) {
  ArtifactFixture f;
  const fs::path elsewhere = f.scratch / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(f.folder);
  // The memos folder is a link that leads out of the managed folder, so a write that followed it
  // would land in elsewhere. The emptiness check below shows that nothing got through before the
  // error.
  fs::create_directory_symlink(elsewhere, f.folder / "memos");
  EXPECT_EQ(f.create({{"kind", "memo"}, {"title", "T"}}),
            "Error: cannot create artifact directory: Symlinks are not supported");
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(SaveArtifactBlocks, SavesBlocksInOrderAndRewritesTheReply) {
  ArtifactFixture f;
  const auto token = f.abort.get_token();
  const std::string block = "```vorlik-artifact\n{\"kind\":\"memo\",\"title\":\"A\"}\n```";
  const std::string memo = (f.folder / "memos/a.md").string();
  // The second block sees the file the first one wrote, hence "Created" and then "Updated". The
  // confirmations are joined by a newline.
  EXPECT_EQ(save_artifact_blocks(f.folder, block + "\n" + block, token),
            "Created memo artifact 'A' at " + memo + "\nUpdated memo artifact 'A' at " + memo);
  // Only the start is compared, as the rest of the sentence is the JSON parser's own message.
  EXPECT_TRUE(save_artifact_blocks(f.folder, "Prose.\n```vorlik-artifact\n{oops}\n```", token)
                  .starts_with("Prose.\n\nI couldn't save an artifact: invalid artifact JSON: "));
  // Blocks may share a line with prose. The text between them survives, trimmed to "and", and the
  // two failures are joined with "; " without their "Error: " prefixes.
  EXPECT_EQ(
      save_artifact_blocks(f.folder,
                           "```vorlik-artifact {\"kind\":\"x\",\"title\":\"A\"} ``` and "
                           "```vorlik-artifact {\"kind\":\"memo\"} ```",
                           token),
      "and\n\nI couldn't save an artifact: unsupported artifact kind; title must not be empty");
  // A reply without blocks still has its outer whitespace trimmed.
  EXPECT_EQ(save_artifact_blocks(f.folder, "  plain reply \n", token), "plain reply");
}

}  // namespace
}  // namespace vorlik::agent::tools
