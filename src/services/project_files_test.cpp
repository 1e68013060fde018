/*
 * Exercises listing and reading directly on a root folder, without a database. Each test fills a
 * fresh scratch repository with the names, sizes, links and special files it needs, next to an
 * outside folder that must stay out of reach. Results and errors are mostly compared as whole
 * values, so a changed message or flag fails as well.
 */
#include "services/project_files.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fstream>

#include "support/scratch_dir.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;
using enum FileEntryType;

// Binary mode and a view with its own length let zero bytes and invalid UTF-8 reach the disk as
// given.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// `scratch` has to be declared before `repo`, which is initialised from it; the constructor body
// can then create folders below both.
class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    fs::create_directories(repo);
    fs::create_directories(scratch / "outside");
    write_file(scratch / "outside/secret", "s");
  }
  // A failed listing is reported and then treated as empty, so the caller's comparison fails
  // instead of reading a missing value.
  std::vector<std::string> names(std::optional<std::string_view> dir = std::nullopt) {
    auto entries = list_files_in_root(repo, dir);
    EXPECT_TRUE(entries) << entries.error();
    std::vector<std::string> out;
    for (const auto& entry : entries.value_or(std::vector<ProjectFileEntry>{})) {
      out.push_back(entry.name);
    }
    return out;
  }
  vorlik::testing::ScratchDir scratch;
  fs::path repo = scratch / "repo";
};

// "Build" and ".github" differ from the hidden names only in case or ending, and must stay visible
// because the match is exact.
TEST_F(FilesTest, ListsFoldersFirstByCaseFreeNameAndHidesWhatNobodyBrowses) {
  for (const char* dir : {"src", "Tests", "build", "dist", "release", "node_modules", ".git",
                          ".github", "Build", "src/build"}) {
    fs::create_directories(repo / dir);
  }
  for (const char* file : {"b.md", "A.txt", "a.txt", ".env", ".DS_Store", "src/x.c"}) {
    write_file(repo / file, "x");
  }
  fs::create_symlink(repo / "b.md", repo / "link.md");
  fs::create_symlink(repo / "src", repo / "link-dir");
  ::mkfifo((repo / "pipe").c_str(), 0600);

  // Folders come first, each group by lower-cased name: "." sorts before the letters, and "src"
  // before "tests". "A.txt" and "a.txt" are equal once lower-cased, so their bytes decide, and "A"
  // (65) precedes "a" (97).
  const std::vector<std::string> expected{".github", "Build", "src",   "Tests",
                                          ".env",    "A.txt", "a.txt", "b.md"};
  // An absent folder, an empty one and "." all stand for the root.
  for (std::optional<std::string_view> dir : {std::optional<std::string_view>(), {""}, {"."}}) {
    EXPECT_EQ(names(dir), expected);
  }
  auto nested = list_files_in_root(repo, "src");
  ASSERT_TRUE(nested);
  // "src/build" exists too, so this also shows that hidden names are left out below the root.
  EXPECT_EQ(*nested, (std::vector<ProjectFileEntry>{{"x.c", "src/x.c", file}}));
  EXPECT_EQ(list_files_in_root(repo, "src/x.c"),
            std::unexpected(AppError{400, "Not a directory: " + (repo / "src/x.c").string()}));
  EXPECT_EQ(list_files_in_root(repo, "none"),
            std::unexpected(AppError{404, "Path not found: " + (repo / "none").string()}));
}

// Two requests leave by their text alone, the other two only through a link on disk; all give the
// same error, quoting the request as it was typed.
TEST_F(FilesTest, RefusesPathsOutOfTheRepository) {
  fs::create_symlink(scratch / "outside/secret", repo / "out-link");
  fs::create_symlink(scratch / "outside", repo / "out-dir");
  const char* requests[] = {"../outside", "/etc", "out-link", "out-dir"};
  for (const char* request : requests) {
    AppError escapes{400, std::string("Path escapes the repository: ") + request};
    EXPECT_EQ(read_file_in_root(repo, request), std::unexpected(escapes)) << request;
  }
  EXPECT_EQ(list_files_in_root(repo, "out-dir"),
            std::unexpected(AppError{400, "Path escapes the repository: out-dir"}));
}

TEST_F(FilesTest, ReadsTheStartOfARegularFile) {
  // The pair straddles the read limit: 400'000 bytes fit, one more sets `truncated` and loses the
  // final "c".
  write_file(repo / "exact", std::string(400'000, 'a'));
  write_file(repo / "over", std::string(400'000, 'b') + "c");
  write_file(repo / "empty", "");
  // The zero byte is at offset 8'192 here and at 8'191 in the next file, just past and just inside
  // the probed range.
  write_file(repo / "late-zero", std::string(8'192, 'x') + '\0');
  write_file(repo / "early-zero", std::string(8'191, 'x') + '\0');
  // A lone 0xE9 is not valid UTF-8. It comes back as the three bytes of the replacement character,
  // while the reported size stays at the 4 bytes on disk.
  write_file(repo / "latin1", "caf\xe9");
  fs::create_symlink(repo / "latin1", repo / "inner-link");

  auto exact = read_file_in_root(repo, "exact").value();
  EXPECT_FALSE(exact.truncated);
  EXPECT_EQ(exact.content.size(), 400'000u);
  auto over = read_file_in_root(repo, "over").value();
  EXPECT_TRUE(over.truncated);
  EXPECT_EQ(over.size, 400'001u);
  EXPECT_EQ(over.content, std::string(400'000, 'b'));
  EXPECT_EQ(read_file_in_root(repo, "empty"), (ProjectFileContent{"empty", "", false, false, 0}));
  EXPECT_FALSE(read_file_in_root(repo, "late-zero")->binary);
  EXPECT_EQ(read_file_in_root(repo, "early-zero"),
            (ProjectFileContent{"early-zero", "", false, true, 8'192}));
  // Reading through the inner link reports the target's path, "latin1", since the path is derived
  // from the opened file.
  EXPECT_EQ(read_file_in_root(repo, "inner-link"),
            (ProjectFileContent{"latin1", "caf\xEF\xBF\xBD", false, false, 4}));
}

// Neither the pipe nor the socket has anyone at its other end, so a read that waited would never
// return.
TEST_F(FilesTest, RefusesFoldersAndSpecialFilesWithoutBlocking) {
  fs::create_directories(repo / "dir");
  ASSERT_EQ(::mkfifo((repo / "pipe").c_str(), 0600), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{.sun_family = AF_UNIX};
  std::string socket_path = (repo / "sock").string();
  // The designated initialiser zeroes the rest of the address, so the copied path ends in a zero
  // byte as long as it is shorter than sun_path.
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  // Binding is what creates the socket file in the repository.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  EXPECT_EQ(read_file_in_root(repo, "."), std::unexpected(AppError{400, "Path is a directory"}));
  EXPECT_EQ(read_file_in_root(repo, "dir"), std::unexpected(AppError{400, "Path is a directory"}));
  EXPECT_EQ(read_file_in_root(repo, "pipe"), std::unexpected(AppError{400, "Path is not a file"}));
  EXPECT_EQ(read_file_in_root(repo, "sock"), std::unexpected(AppError{400, "Path is not a file"}));
  ::close(sock);
}

// Each returned path is used as the next request. A path worked out against the link's own name
// instead of the real folder would not lie below the root and would break the chain.
TEST_F(FilesTest, AProjectStoredThroughALinkIsBrowsedWithPathsItAccepts) {
  fs::create_directories(repo / "src");
  write_file(repo / "src/main.c", "int main;");
  fs::create_symlink(repo, scratch / "via-link");
  auto root = list_files_in_root(scratch / "via-link", std::nullopt).value();
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].path, "src");
  auto src = list_files_in_root(scratch / "via-link", root[0].path).value();
  EXPECT_EQ(src[0].path, "src/main.c");
  EXPECT_EQ(read_file_in_root(scratch / "via-link", src[0].path)->content, "int main;");
}

}  // namespace
}  // namespace vorlik::services
