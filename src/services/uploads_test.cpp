/*
 * Exercises the upload service against a real scratch folder and the fixture's database. The
 * upload helper encodes plain bytes and sends them through upload_thread_file, while stored lists
 * what reached the disk. The tests cover the choice of kind and name, numbering of taken names,
 * the order of refusals, clean-up after a failed write, and a root where no folder can be made.
 */
#include "services/uploads.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "services/artifacts_test_support.hpp"
#include "services/secrets_encoding.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;

std::string b64(std::string_view bytes) {
  return base64_encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// `uploads` is built from the base fixture's scratch folder and `folder` from `uploads`, so their
// order of declaration matters. `folder` mirrors the project and thread folders the service
// creates for thread "t1".
struct Uploads : testing::ArtifactFixture {
  fs::path uploads = scratch / "uploads";
  fs::path folder = uploads / "p1" / "t1";

  Result<UploadedAttachment> upload(std::string filename, std::string data,
                                    std::optional<std::string> mime = std::nullopt,
                                    std::string thread = "t1") {
    return upload_thread_file(*db, uploads, thread,
                              {std::move(filename), std::move(mime), b64(data)});
  }
  std::vector<std::string> stored() const {
    std::vector<std::string> names;
    // With an error code the iterator does not throw when the folder is missing; it is then at its
    // end and the list is empty. Refusal tests need this, since they never create the folder.
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(folder, ignored))
      names.push_back(e.path().filename());
    // Directory order is unspecified, so the names are sorted for a stable result.
    std::ranges::sort(names);
    return names;
  }
};

TEST_F(Uploads, KindsFromExtensionThenMimeType) {
  struct Case {
    const char* name;
    std::optional<std::string> mime;
    std::optional<std::string_view> kind;
  };
  // The cases cover both routes. The known extensions decide alone, whatever their letter case,
  // while "data.bin", "notes." and the blank name depend on the MIME type. The entry with a
  // charset parameter has no kind because types are compared whole.
  const Case cases[] = {
      {"photo.PNG", std::nullopt, "image"},
      {"C:\\Users\\me\\notes.md", std::nullopt, "text"},
      {".gitignore", std::nullopt, "text"},
      {"a.svg", std::nullopt, "text"},
      {"log.CSV", std::nullopt, "data"},
      {"r.pdf", std::nullopt, "pdf"},
      {"data.bin", " Application/JSON ", "data"},
      {"data.bin", "text/plain; charset=utf-8", std::nullopt},
      {"archive.zip", std::nullopt, std::nullopt},
      {"notes.", "text/markdown", "text"},
      {"   ", "image/jpg", "image"},
  };
  for (const auto& c : cases) EXPECT_EQ(attachment_kind(c.name, c.mime), c.kind) << c.name;
  // The bytes c2 85 are one C1 control in UTF-8, so the fifth name loses all its characters and
  // falls back to "attachment".
  for (const auto& [name, base] :
       std::vector<std::pair<std::string, std::string>>{{"C:\\Users\\me\\notes.md", "notes.md"},
                                                        {"a/b/ c.txt ", "c.txt"},
                                                        {"..", "attachment"},
                                                        {".", "attachment"},
                                                        {"\x01\x1f\xc2\x85", "attachment"},
                                                        {"x\ty.md", "xy.md"}}) {
    EXPECT_EQ(stored_name_base(name), base) << name;
  }
}

TEST_F(Uploads, StoresExclusivelyWithNumberedNames) {
  auto first = upload("photo.PNG", "png-bytes");
  ASSERT_TRUE(first) << first.error().message;
  // Pins the JSON field names and their order. Doubled braces are fmt's escape for single ones,
  // and 9 is the length of "png-bytes".
  EXPECT_EQ(write_json_record(*first).dump(),
            fmt::format(R"({{"absolutePath":"{}","kind":"image","storedFilename":"photo.PNG",)"
                        R"("originalFilename":"photo.PNG","size":9}})",
                        (folder / "photo.PNG").string()));
  EXPECT_EQ(upload("photo.PNG", "x")->stored_filename, "photo (1).PNG");
  // The folder part is dropped before the name is tried, so this upload competes with the two
  // photos already stored and gets number 2.
  EXPECT_EQ(upload("dir\\photo.PNG", "x")->stored_filename, "photo (2).PNG");
  EXPECT_EQ(upload(".gitignore", "x")->stored_filename, ".gitignore");
  EXPECT_EQ(upload(".gitignore", "x")->stored_filename, ".gitignore (1)");
  // ".." has nothing after its last dot, so the MIME type must supply the kind before the fallback
  // name comes into play.
  EXPECT_EQ(upload("..", "x", "text/plain")->stored_filename, "attachment");
  EXPECT_EQ(upload("..", "x", "text/plain")->stored_filename, "attachment (1)");
  EXPECT_EQ(upload("report.final.pdf", "x")->stored_filename, "report.final.pdf");
  // The first file still holds its own bytes, so the later uploads of the same name did not
  // overwrite it.
  EXPECT_EQ(testing::read_file(folder / "photo.PNG"), "png-bytes");
  EXPECT_EQ(upload("C:\\me\\notes.md", "x")->original_filename, "C:\\me\\notes.md");
}

TEST_F(Uploads, RefusalsComeInOrderAndLeaveNoFile) {
  const auto error = [](const Result<UploadedAttachment>& r) {
    return r ? AppError{200, "stored"} : r.error();
  };
  // Each of the next requests breaks two rules at once, and the expected error shows which check
  // runs first. Here an empty name meets an unknown thread, and the thread is reported.
  EXPECT_EQ(error(upload("", "x", std::nullopt, "nope")), (AppError{404, "Thread not found"}));
  EXPECT_EQ(error(upload("", "x")), (AppError{400, "Invalid request: filename must not be empty"}));
  // The kind is refused before the data is decoded, so the invalid "!!" goes unnoticed.
  EXPECT_EQ(error(upload_thread_file(*db, uploads, "t1", {"archive.zip", std::nullopt, "!!"})),
            (AppError{400, "Unsupported attachment type"}));
  // The byte "x" encodes as "eA==". These variants lack padding, end in a line break, have padding
  // that does not fit, carry a data URL prefix or contain a space.
  for (const char* bad : {"eA", "eA=\n", "eB==", "data:text/plain;base64,eA==", "e A="}) {
    EXPECT_EQ(error(upload_thread_file(*db, uploads, "t1", {"a.txt", std::nullopt, bad})),
              (AppError{400, "Invalid base64 attachment data"}))
        << bad;
  }
  EXPECT_EQ(error(upload("a.txt", "")), (AppError{400, "Attachment is empty"}));
  EXPECT_EQ(error(upload("big.txt", std::string(kMaxUploadBytes + 1, 'x'))),
            (AppError{400, "Attachment exceeds max size of 10 MB"}));
  // Checked before the first accepted upload, so it covers the refusals above and nothing else.
  EXPECT_TRUE(stored().empty());
  // Exactly the limit is accepted, while one byte more was refused above.
  EXPECT_EQ(upload("max.txt", std::string(kMaxUploadBytes, 'x'))->size, kMaxUploadBytes);

  // The name is 304 bytes long, beyond the 255 that common file systems allow. Creation fails for
  // a reason other than a taken name, so the service must stop rather than try numbers.
  const auto too_long = upload(std::string(300, 'n') + ".txt", "x");
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().status, 500);
  EXPECT_TRUE(too_long.error().message.starts_with("Cannot write attachment: "))
      << too_long.error();
}

TEST_F(Uploads, FailedWriteRemovesThePartialFile) {
  ASSERT_TRUE(ensure_uploads_dir(uploads, "p1", "t1"));
  // A file-size limit makes the write fail part way; the signal it would raise is ignored.
  const auto previous_signal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  rlimit small = previous;
  small.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The first write can store 4096 bytes and the next one then fails, which leaves a partial file
  // for the service to remove. The limit and the signal setting belong to the whole process, so
  // both are put back before any ASSERT can leave the test early.
  auto written = upload("big.txt", std::string(64 * 1024, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previous_signal);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().status, 500);
  EXPECT_TRUE(written.error().message.starts_with("Cannot write attachment: ")) << written.error();
  EXPECT_TRUE(stored().empty());
}

TEST_F(Uploads, UploadsFolderThatCannotBeCreatedFails) {
  // An ordinary file stands where the uploads root should be, so no folder can be made beneath it.
  // It is not a link, hence 500 and not 400.
  testing::write_file(scratch / "blocker", "x");
  auto made = upload_thread_file(*db, scratch / "blocker", "t1", {"a.txt", std::nullopt, b64("x")});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().status, 500);
  EXPECT_TRUE(made.error().message.starts_with("Cannot create uploads dir: "));
}

}  // namespace
}  // namespace vorlik::services
