/*
 * Runs import, read and delete against real files in a scratch directory and an in-memory
 * database. Most tests write a source file into `picked`, import it, and check the returned row,
 * the copies in `folder` or the exact error. Where a test needs a state that importing would not
 * leave, such as a missing copy, a link or a foreign path, it changes the folder or the row
 * directly and then calls the service again.
 */
#include "services/venture_documents.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "db/open.hpp"
#include "db/repos/projects.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;

// One page saying "Hello founder", as a PDF writer would leave it (minus the cross-reference
// table, which readers rebuild).
constexpr std::string_view kHelloPdf =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count "
    "1>>endobj\n3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 144]/Contents 4 0 "
    "R/Resources<</Font<</F1 5 0 R>>>>>>endobj\n4 0 obj<</Length 44>>stream\nBT /F1 18 Tf 20 70 "
    "Td (Hello founder) Tj ET\nendstream\nendobj\n5 0 obj<</Type/Font/Subtype/Type1/BaseFont/"
    "Helvetica>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

// Members are initialised in the order they stand, and later ones use earlier ones: `root` and
// `picked` need `scratch`, `project` needs `db`, and `folder` needs both `root` and `project`.
// Keep that order when adding fields.
struct Documents : ::testing::Test {
  testing::ScratchDir scratch;
  fs::path root = scratch / "artifacts";
  fs::path picked = scratch / "picked";
  std::shared_ptr<db::Db> db = db::open_memory_database().value();
  std::string project =
      db::insert_project_row(*db, "Idea", std::nullopt, "", "venture", std::nullopt).value().id;
  // Spelled out instead of asked from the service, so a changed layout fails the tests. Nothing
  // creates it here; the first import does.
  fs::path folder = root / project / "venture-documents";
  Environment environment{{"PATH", "/usr/bin:/bin"}};

  Documents() { fs::create_directories(picked); }

  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before the path is returned. Writing a name again replaces its contents.
  fs::path write(const std::string& name, std::string_view bytes) {
    std::ofstream(picked / name, std::ios::binary) << bytes;
    return picked / name;
  }
  Result<db::VentureDocument> import(const fs::path& path, std::string_view type = "note") {
    return import_venture_document(*db, root, project, path, type);
  }
  Result<VentureDocumentContent> content(const db::VentureDocument& document) {
    return read_venture_document(*db, root, environment, project, document.id);
  }
  // Sorted because a directory iterator gives no particular order. It throws if the folder does
  // not exist yet.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
    std::ranges::sort(out);
    return out;
  }
  // Puts a path into the row that an import would not store. A failed assertion here only leaves
  // this helper, not the calling test.
  void set_path(const db::VentureDocument& document, const std::string& path) {
    auto lock = db::lock_db(*db);
    auto statement = lock->prepare("UPDATE venture_documents SET path=?1 WHERE id=?2");
    ASSERT_TRUE(statement && statement->bind_all(path, document.id) && statement->run());
  }
};

TEST_F(Documents, ImportsTakeTheFirstFreeNameAndSkipNamesStillRecorded) {
  const fs::path notes = write("Notes.MD", "# Notes");
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    auto document = import(notes);
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(document->title, "Notes");
    EXPECT_EQ(document->doc_type, "note");
    EXPECT_TRUE(document->id.starts_with("doc_"));
    paths.push_back(document->path);
  }
  // The first copy keeps the picked name as it is, while numbered copies get a lower-case
  // extension: "Notes.MD", then "Notes-2.md".
  EXPECT_EQ(paths, (std::vector<std::string>{folder / "Notes.MD", folder / "Notes-2.md",
                                             folder / "Notes-3.md"}));
  // Deleted outside the program: its row still holds the name.
  fs::remove(folder / "Notes.MD");
  // "Notes.MD" is free on disk but still recorded, and 2 and 3 are taken, so the next name is
  // number 4.
  auto again = import(notes);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->path, (folder / "Notes-4.md").string());

  // Just the last extension comes off the title.
  auto stem = import(write("archive.tar.json", "{}"));
  ASSERT_TRUE(stem) << stem.error();
  EXPECT_EQ(stem->title, "archive.tar");
}

TEST_F(Documents, ImportRefusesWhatIsNotASmallSupportedRegularFile) {
  const fs::path exact = picked / "exact.txt";
  // Growing an empty file gives the exact size without writing 20 MiB from memory. The limit
  // itself, 20,971,520 bytes, is accepted and one byte more is refused.
  fs::resize_file(write("exact.txt", ""), kMaxVentureDocumentBytes);
  EXPECT_TRUE(import(exact));
  fs::resize_file(exact, kMaxVentureDocumentBytes + 1);
  const AppError too_large{400, "Document must be a file no larger than 20 MB"};
  EXPECT_EQ(import(exact), std::unexpected(too_large));

  // The pipe has no writer, so an ordinary blocking open for reading would hang here. Getting an
  // error back shows that the import does not wait.
  ASSERT_EQ(::mkfifo((picked / "pipe.txt").c_str(), 0600), 0);
  EXPECT_EQ(import(picked / "pipe.txt"), std::unexpected(too_large));
  EXPECT_EQ(import(picked), std::unexpected(too_large));
  EXPECT_EQ(import(picked / "gone.txt"),
            std::unexpected(AppError{404, "Path not found: " + (picked / "gone.txt").string()}));
  // By std::filesystem's rules ".md" is all stem with no extension, and "notes." has the extension
  // ".".
  for (const char* name : {".md", "report.docx", "notes."}) {
    EXPECT_EQ(import(write(name, "x")), std::unexpected(AppError{400, "Unsupported document type"}))
        << name;
  }
  // The byte 0xFF cannot occur in UTF-8. The extension is a supported one, so it is the name that
  // gets refused.
  EXPECT_EQ(import(write("bad\xff.md", "x")),
            std::unexpected(AppError{400, "Invalid document name"}));

  // A link is followed when it is the file the user picked; links are refused inside the managed
  // folder. The target is shrunk first, since it is still one byte over the limit.
  fs::create_symlink(picked / "exact.txt", picked / "link.txt");
  fs::resize_file(exact, 3);
  EXPECT_TRUE(import(picked / "link.txt"));
  // Two names for two successful imports: the refused ones left no partial copy behind.
  EXPECT_EQ(names(), (std::vector<std::string>{"exact.txt", "link.txt"}));
  EXPECT_FALSE(fs::is_symlink(folder / "link.txt"));
  EXPECT_EQ(fs::file_size(folder / "link.txt"), 3u);
}

TEST_F(Documents, TheThousandthCopyOfANameIsRefused) {
  fs::create_directories(folder);
  std::ofstream(folder / "report.pdf");
  // The plain name and the numbers 2 to 999 make 999 taken names. These files have no rows, so
  // being on disk is enough to block a name.
  for (int n = 2; n <= 999; ++n) std::ofstream(folder / ("report-" + std::to_string(n) + ".pdf"));
  EXPECT_EQ(import(write("report.pdf", "x")),
            std::unexpected(AppError{409, "Too many documents share this file name"}));
}

TEST_F(Documents, ContentIsCutAtOneHundredThousandCharacters) {
  struct Case {
    std::string name;
    std::string text;
    std::string format;
    bool truncated;
  };
  // 100,000 characters but 200,000 bytes in UTF-8. It must come back whole, which shows that the
  // limit counts characters.
  std::string two_byte;
  for (int i = 0; i < 100'000; ++i) two_byte += "\u00e9";
  for (const Case& c : std::vector<Case>{
           {"full.md", std::string(100'000, 'a'), "markdown", false},
           {"over.MARKDOWN", std::string(100'001, 'a'), "markdown", true},
           {"accents.txt", two_byte, "text", false},
           {"data.csv", "a,b", "text", false},
           {"server.log", "line", "text", false},
       }) {
    auto document = import(write(c.name, c.text));
    ASSERT_TRUE(document) << document.error();
    auto read = content(*document);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->format, c.format) << c.name;
    EXPECT_EQ(read->truncated, c.truncated) << c.name;
    // The one truncated case is plain ASCII, so cutting by bytes with `substr` matches cutting by
    // characters.
    EXPECT_EQ(read->content, c.truncated ? c.text.substr(0, 100'000) : c.text) << c.name;
  }

  // Not valid UTF-8. The import accepts it without judging the content, and the failure appears on
  // reading.
  auto invalid = import(write("bytes.txt", "\xff\xfe"));
  ASSERT_TRUE(invalid);
  EXPECT_EQ(content(*invalid).error().status, 500);
}

TEST_F(Documents, APdfIsReadThroughItsExtractedText) {
  auto pdf = import(write("Report.PDF", kHelloPdf));
  ASSERT_TRUE(pdf) << pdf.error();
  auto read = content(*pdf);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->format, "pdf");
  // Compares the start alone, because the extracted text may end in line or page breaks.
  EXPECT_EQ(read->content.substr(0, 13), "Hello founder");

  // Accepted for its extension; the bytes are first found not to be a PDF when the text is
  // extracted.
  auto broken = import(write("broken.pdf", "not a pdf"));
  ASSERT_TRUE(broken);
  const auto refused = content(*broken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 400);
  EXPECT_TRUE(refused.error().message.starts_with("Could not extract PDF text: "))
      << refused.error();
}

TEST_F(Documents, PathsOutsideTheFolderAndLinksAreRefusedWithNothingTouched) {
  const fs::path outside = write("outside.md", "secret");
  auto document = import(write("inside.md", "mine"));
  ASSERT_TRUE(document);
  const AppError outside_error{403, "Document path is outside the managed venture directory"};
  // In turn: a relative path climbing out, an absolute path elsewhere, the folder's own parent,
  // and a file in a subfolder. The last is below the folder but not directly in it, which is
  // refused too.
  for (const std::string& path : {std::string("../x"), outside.string(), (root / project).string(),
                                  (folder / "sub" / "inside.md").string()}) {
    set_path(*document, path);
    EXPECT_EQ(content(*document), std::unexpected(outside_error)) << path;
    // A refused delete keeps the row, so the same document serves for the next path.
    EXPECT_EQ(delete_venture_document(*db, root, project, document->id),
              std::unexpected(outside_error))
        << path;
  }
  EXPECT_TRUE(fs::exists(outside));

  // The stored path is valid again, so what is refused now is the link standing at that name.
  set_path(*document, (folder / "inside.md").string());
  fs::remove(folder / "inside.md");
  fs::create_symlink(outside, folder / "inside.md");
  EXPECT_EQ(content(*document),
            std::unexpected(AppError{403, "Managed venture documents cannot be symbolic links"}));

  // Now the folder itself becomes a link. It holds no "inside.md" any more, yet the answer is
  // about the folder, which is checked before the file.
  fs::remove(folder / "inside.md");
  fs::rename(folder, scratch / "elsewhere");
  fs::create_directory_symlink(scratch / "elsewhere", folder);
  const AppError linked{403, "Managed venture directories cannot be symbolic links"};
  EXPECT_EQ(content(*document), std::unexpected(linked));
  EXPECT_EQ(delete_venture_document(*db, root, project, document->id), std::unexpected(linked));
  EXPECT_TRUE(fs::exists(scratch / "elsewhere"));
}

TEST_F(Documents, DeletingRemovesTheCopyThenTheRowAndToleratesAMissingCopy) {
  auto document = import(write("a.md", "x"));
  auto gone = import(write("b.pdf", "x"));
  ASSERT_TRUE(document && gone);
  EXPECT_TRUE(delete_venture_document(*db, root, project, document->id));
  EXPECT_FALSE(fs::exists(folder / "a.md"));
  EXPECT_EQ(delete_venture_document(*db, root, project, document->id),
            std::unexpected(AppError{404, "Document not found"}));

  // With its copy gone the document cannot be read, but deleting it must still succeed, or the row
  // could not be removed.
  fs::remove(folder / "b.pdf");
  EXPECT_EQ(content(*gone).error().status, 400);
  EXPECT_TRUE(delete_venture_document(*db, root, project, gone->id));
  EXPECT_EQ(db::list_venture_document_rows(*db, project)->size(), 0u);
}

}  // namespace
}  // namespace vorlik::services
