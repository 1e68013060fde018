#include "core/confined.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/confined_request.hpp"
#include "core/path_scope.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every case runs twice: through openat2, and through the walk used where the kernel lacks it.
class Confined : public ::testing::TestWithParam<bool> {
 protected:
  Confined() {
    set_openat2_enabled(GetParam());
    write_file(repo / "src/a.txt", "inside");
    write_file(scratch / "outside/secret", "outside");
    fs::create_symlink("src/a.txt", repo / "relative-link");
    fs::create_symlink(repo / "src/a.txt", repo / "absolute-link");
    fs::create_symlink("src", repo / "src-link");
    fs::create_symlink("../outside/secret", repo / "out-relative");
    fs::create_symlink(scratch / "outside/secret", repo / "out-absolute");
    fs::create_symlink(scratch / "outside", repo / "out-dir");
    fs::create_symlink("loop-b", repo / "loop-a");
    fs::create_symlink("loop-a", repo / "loop-b");
  }
  ~Confined() override { set_openat2_enabled(true); }

  ConfinedDir root(LinkPolicy links) { return open_root(repo, links).value(); }

  // What `relative` opens to, as the content of the file read through it.
  FsResult<std::string> read(LinkPolicy links, std::string_view relative) {
    return read_file_beneath(root(links), relative);
  }

  testing::ScratchDir scratch;
  fs::path repo = scratch / "repo";
};

INSTANTIATE_TEST_SUITE_P(OpenAt2AndWalk, Confined, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "openat2" : "walk"; });

TEST_P(Confined, LinksInsideAProjectAreFollowedAndLinksOutRefused) {
  struct Case {
    const char* relative;
    FsResult<std::string> read;
  };
  const std::error_code escapes = ConfinedErrc::escapes;
  const Case cases[] = {
      {"src/a.txt", "inside"},
      {"relative-link", "inside"},
      {"absolute-link", "inside"},
      {"src-link/a.txt", "inside"},
      {"src/../src-link/./a.txt", "inside"},
      {"out-relative", std::unexpected(escapes)},
      {"out-absolute", std::unexpected(escapes)},
      {"out-dir/secret", std::unexpected(escapes)},
      {"../outside/secret", std::unexpected(escapes)},
      {"/etc/hostname", std::unexpected(escapes)},
      {"loop-a", std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels))},
      {"src/none", std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory))},
      {"src/a.txt/x", std::unexpected(std::make_error_code(std::errc::not_a_directory))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(LinkPolicy::stay_inside, c.relative), c.read) << c.relative;
  }
  const std::string with_nul("src/a.txt\0/../../outside/secret", 31);
  EXPECT_EQ(read(LinkPolicy::stay_inside, with_nul), std::unexpected(escapes));

  auto folder = open_beneath(root(LinkPolicy::stay_inside), "src-link", O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(folder);
  EXPECT_EQ(descriptor_path(folder->get()), fs::canonical(repo / "src"));
}

TEST_P(Confined, ManagedFoldersRefuseEveryLink) {
  const std::error_code refused = ConfinedErrc::link_refused;
  EXPECT_EQ(read(LinkPolicy::refused, "src/a.txt"), "inside");
  for (const char* relative :
       {"relative-link", "absolute-link", "src-link/a.txt", "out-relative", "out-dir/secret"}) {
    EXPECT_EQ(read(LinkPolicy::refused, relative), std::unexpected(refused)) << relative;
  }
  EXPECT_EQ(read(LinkPolicy::refused, "../outside/secret"),
            std::unexpected(std::error_code(ConfinedErrc::escapes)));
}

TEST_P(Confined, OnlyRegularFilesAreReadAndNothingWaitsOnAPipe) {
  ASSERT_EQ(::mkfifo((repo / "pipe").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{.sun_family = AF_UNIX};
  const std::string socket_path = (repo / "sock").string();
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const std::error_code not_a_file = ConfinedErrc::not_a_file;
  for (auto links : {LinkPolicy::stay_inside, LinkPolicy::refused}) {
    EXPECT_EQ(read(links, "pipe"), std::unexpected(not_a_file));
    EXPECT_EQ(read(links, "sock"), std::unexpected(not_a_file));
    EXPECT_EQ(read(links, "src"), std::unexpected(std::make_error_code(std::errc::is_a_directory)));
  }
  ::close(sock);
}

TEST_P(Confined, FoldersAreListedMadeAndFilledThroughTheirParent) {
  const ConfinedDir managed = root(LinkPolicy::refused);
  auto made = make_folder_beneath(managed, "new");
  ASSERT_TRUE(made);
  ASSERT_TRUE(make_folder_beneath(managed, "new/er/est"));
  EXPECT_TRUE(fs::is_directory(repo / "new/er/est"));
  EXPECT_EQ(make_folder_beneath(managed, "src-link/x").error(), ConfinedErrc::link_refused);
  EXPECT_EQ(make_folder_beneath(managed, "out-dir/x").error(), ConfinedErrc::link_refused);
  EXPECT_EQ(make_folder_beneath(managed, "../x").error(), ConfinedErrc::escapes);
  EXPECT_FALSE(fs::exists(scratch / "x"));
  EXPECT_FALSE(fs::exists(scratch / "outside/x"));
  EXPECT_TRUE(make_managed_folder(scratch / "made/root", "a/b"));
  EXPECT_TRUE(fs::is_directory(scratch / "made/root/a/b"));

  ASSERT_TRUE(create_file_in(*made, "f", 0600));
  EXPECT_EQ(create_file_in(*made, "f", 0600).error(), std::errc::file_exists);
  fs::create_symlink(scratch / "outside/created", repo / "new/dangling");
  EXPECT_EQ(create_file_in(*made, "dangling", 0600).error(), std::errc::file_exists);
  EXPECT_FALSE(fs::exists(scratch / "outside/created"));

  auto entries = list_folder(managed.fd.get()).value();
  std::ranges::sort(entries, {}, &FolderEntry::name);
  std::vector<std::pair<std::string, EntryKind>> seen;
  for (const auto& entry : entries) seen.emplace_back(entry.name, entry.kind);
  EXPECT_EQ(seen.front(), (std::pair<std::string, EntryKind>{"absolute-link", EntryKind::link}));
  EXPECT_NE(std::ranges::find(seen, std::pair<std::string, EntryKind>{"new", EntryKind::folder}),
            seen.end());
}

TEST_P(Confined, RemovalTakesLinksAsThemselvesAndNeverReachesOut) {
  write_file(repo / "tree/deep/er/x", "x");
  fs::create_symlink(scratch / "outside", repo / "tree/deep/out");
  const ConfinedDir managed = root(LinkPolicy::refused);
  ASSERT_TRUE(remove_beneath(managed, "tree"));
  EXPECT_FALSE(fs::exists(repo / "tree"));
  ASSERT_TRUE(remove_beneath(managed, "out-dir"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(repo / "out-dir")));
  EXPECT_EQ(remove_beneath(managed, "src-link/a.txt").error(), ConfinedErrc::link_refused);
  EXPECT_EQ(remove_beneath(managed, "gone").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(remove_beneath(managed, "..").error(), ConfinedErrc::escapes);
  EXPECT_TRUE(fs::exists(repo / "src/a.txt"));
  EXPECT_EQ(fs::file_size(scratch / "outside/secret"), 7u);
}

// A folder and a link to the outside trade places as fast as the kernel allows while the
// same path is opened again and again: no open may ever reach the outside file.
TEST_P(Confined, AFolderSwappedForALinkNeverLeadsOut) {
  write_file(repo / "sub/secret", "inside");
  fs::create_symlink(scratch / "outside", repo / "swap");
  std::jthread swapper([&](std::stop_token stop) {
    while (!stop.stop_requested())
      ::renameat2(AT_FDCWD, (repo / "sub").c_str(), AT_FDCWD, (repo / "swap").c_str(),
                  RENAME_EXCHANGE);
  });
  int inside = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
    const auto links = i % 2 == 0 ? LinkPolicy::stay_inside : LinkPolicy::refused;
    auto content = read(links, "sub/secret");
    ASSERT_NE(content, "outside");
    if (content) ++inside;
  }
  swapper.request_stop();
  EXPECT_GT(inside, 0);
}

TEST(ConfinedRequest, RootsAndFailuresAreNamedInTheWindowsWords) {
  testing::ScratchDir scratch;
  write_file(scratch / "repo/src/a.txt", "a");
  fs::create_symlink(scratch / "repo", scratch / "repo-link");
  auto root = open_request_root(scratch / "repo-link", LinkPolicy::stay_inside);
  ASSERT_TRUE(root);
  EXPECT_EQ(descriptor_path(root->fd.get()), fs::canonical(scratch / "repo"));
  auto missing = open_request_root(scratch / "gone", LinkPolicy::stay_inside);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status, 500);
  EXPECT_TRUE(missing.error().message.starts_with(
      "Failed to resolve project root: " + (scratch / "gone").string() + ": "));

  const std::pair<std::error_code, AppError> cases[] = {
      {ConfinedErrc::escapes, {400, "Path escapes the repository: ../x"}},
      {ConfinedErrc::link_refused, {400, "Symlinks are not supported"}},
      {ConfinedErrc::not_a_file, {400, "Path is not a file"}},
      {std::make_error_code(std::errc::is_a_directory), {400, "Path is a directory"}},
      {std::make_error_code(std::errc::no_such_file_or_directory), {404, "Path not found: /r/x"}},
  };
  for (const auto& [error, expected] : cases) {
    EXPECT_EQ(confined_error(error, "../x", "/r/x"), expected) << error.message();
  }
}

}  // namespace
}  // namespace vorlik
