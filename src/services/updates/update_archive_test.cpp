/*
 * Tests the unpacking layer by layer: the parser on hand-written listing lines, the rules on
 * hand-made members, then the whole path on archives built by tar. Error texts are compared in
 * full, so a case shows which rule refused it and not merely that one did.
 */
#include "services/updates/update_archive.hpp"

#include <gtest/gtest.h>

#include "services/updates/update_test_support.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;

using testing::run_tar;
using testing::snapshot;
using testing::write_file;

TEST(UpdateArchive, ReadsTarsListingOfEveryKind) {
  const auto members = read_member_listing(
      "drwxr-xr-x 0/0               0 2026-01-01 00:00 \"Vorlik.app/\"\n"
      "-rwxr-xr-x 1000/1000      1234 2026-01-01 00:00 \"Vorlik.app/a b\\\"c\\n\\303\\251\"\n"
      "lrwxrwxrwx 0/0               0 2026-01-01 00:00 \"Vorlik.app/l\" -> \"/etc\"\n"
      "hrw-r--r-- 0/0               0 2026-01-01 00:00 \"Vorlik.app/h\" link to \"x\"\n"
      "garbage\n");
  ASSERT_EQ(members.size(), 5u);
  EXPECT_EQ(members[0].type, 'd');
  // The escaped quote does not end the name, and the two octal escapes come back as the raw bytes
  // 0xC3 0xA9.
  EXPECT_EQ(members[1].name, "Vorlik.app/a b\"c\n\xc3\xa9");
  EXPECT_EQ(members[1].size, 1234u);
  EXPECT_EQ(members[2].type, 'l');
  // The arrow and the target after the closing quote are not part of the name.
  EXPECT_EQ(members[2].name, "Vorlik.app/l");
  EXPECT_EQ(members[3].type, 'h');
  // A line of one field has no size column, so the member keeps the type it started with.
  EXPECT_EQ(members[4].type, '?');
}

TEST(UpdateArchive, OnlyFilesAndFoldersInsideTheBundleWithinTheLimitsPass) {
  const UnpackLimits limits{.bytes = 100, .entries = 3};
  using M = ArchiveMember;
  // Meets both limits exactly, with three entries and 60 + 40 = 100 bytes. The second name comes
  // down to the components Vorlik.app, x and y.
  EXPECT_TRUE(check_members(
      {M{'d', 0, "Vorlik.app/"}, M{'-', 60, "./Vorlik.app//x/./y"}, M{'-', 40, "Vorlik.app/z"}},
      limits));
  // README beside the bundle is a stray entry, while Other.app alone is a missing bundle. The last
  // two rows go one past a limit: 60 + 41 = 101 bytes, and four entries where three are allowed.
  const std::pair<std::vector<M>, std::string> refused[] = {
      {{M{'-', 1, "Vorlik.app/../x"}},
       "Update archive holds an entry outside Vorlik.app: Vorlik.app/../x"},
      {{M{'-', 1, "/Vorlik.app/x"}},
       "Update archive holds an entry outside Vorlik.app: /Vorlik.app/x"},
      {{M{'d', 0, "Vorlik.app/"}, M{'-', 1, "README"}},
       "Update archive holds an entry outside Vorlik.app: README"},
      {{M{'d', 0, "Other.app/"}, M{'-', 1, "Other.app/x"}},
       "Update archive did not contain Vorlik.app"},
      {{M{'l', 0, "Vorlik.app/l"}}, "Update archive holds a link: Vorlik.app/l"},
      {{M{'h', 0, "Vorlik.app/h"}}, "Update archive holds a link: Vorlik.app/h"},
      {{M{'p', 0, "Vorlik.app/fifo"}},
       "Update archive holds an entry that is not a file or folder: Vorlik.app/fifo"},
      {{M{'-', 60, "Vorlik.app/a"}, M{'-', 41, "Vorlik.app/b"}},
       "Update archive unpacks to more than 100 bytes"},
      {{M{'d', 0, "Vorlik.app/"}, M{'d', 0, "Vorlik.app/a"}, M{'d', 0, "Vorlik.app/b"},
        M{'d', 0, "Vorlik.app/c"}},
       "Update archive holds more than 3 entries"},
  };
  for (const auto& [members, message] : refused) {
    EXPECT_EQ(check_members(members, limits).error(), (AppError{500, message})) << message;
  }
}

// Archives made by the real tar, each refused before anything is unpacked.
TEST(UpdateArchive, HostileArchivesUnpackNothing) {
  vorlik::testing::ScratchDir dir;
  const fs::path source = dir / "source";
  write_file(source / "Vorlik.app" / "Contents" / "MacOS" / "vorlik", "new\n", true);
  write_file(source / "evil", "evil\n");
  fs::create_symlink("/etc", source / "Vorlik.app" / "etc");
  // Zeros compress to very little, so it is the listed size of 65,536 bytes that breaks the limit,
  // not the size of the archive file.
  write_file(source / "big" / "Vorlik.app" / "zeros", std::string(64 * 1024, '\0'));
  struct Case {
    std::vector<std::string> create;
    std::string message;
  };
  // -P stops tar from stripping a leading '/' or a prefix with ".." as it stores names. Without it
  // the first two archives would hold harmless names and test nothing.
  const Case cases[] = {
      {{"-czPf", "a.tar.gz", "Vorlik.app/Contents", "Vorlik.app/../evil"},
       "Update archive holds an entry outside Vorlik.app: Vorlik.app/../evil"},
      {{"-czPf", "a.tar.gz", "Vorlik.app/Contents", (source / "evil").string()},
       "Update archive holds an entry outside Vorlik.app: " + (source / "evil").string()},
      {{"-czf", "a.tar.gz", "Vorlik.app"}, "Update archive holds a link: Vorlik.app/etc"},
      {{"-czf", "a.tar.gz", "-C", "big", "Vorlik.app"},
       "Update archive unpacks to more than 4096 bytes"},
  };
  for (const Case& item : cases) {
    run_tar(source, item.create);
    const fs::path into = dir / "into";
    fs::create_directories(into);
    // 4096 bytes leave ample room for the few small files, so the first three cases can only fail
    // on a name or a link.
    EXPECT_EQ(unpack_update_archive(source / "a.tar.gz", into, {.bytes = 4096}).error(),
              (AppError{500, item.message}));
    EXPECT_TRUE(snapshot(into).empty()) << item.message;
    fs::remove(source / "a.tar.gz");
  }
}

TEST(UpdateArchive, ABrokenArchiveIsAnExtractionFailure) {
  vorlik::testing::ScratchDir dir;
  // tar already fails on the listing run, so no members are ever parsed.
  write_file(dir / "a.tar.gz", "not gzip at all");
  EXPECT_EQ(unpack_update_archive(dir / "a.tar.gz", dir.path(), {}).error(),
            (AppError{500, "Extracting the update archive failed"}));
}

}  // namespace
}  // namespace vorlik::services
