/*
 * Checks which manifest texts are accepted and how the bundle and updates folders are derived from
 * paths. The path tests work on text alone, so the folders they name need not exist, apart from
 * the one that asks about the running program.
 */
#include "services/updates/update_manifest.hpp"

#include <gtest/gtest.h>

#include "services/updates/update_places.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;

TEST(UpdateManifest, ReadsEveryKeyAndIgnoresOthers) {
  EXPECT_EQ(
      read_update_info(R"( {"builtAt":"2026-01-02","extra":[1],"buildId":7,"version":"1.2"} )"),
      (UpdateInfo{"1.2", 7, "2026-01-02"}));
  // The largest 64-bit value must come through exactly; a reader going through double would round
  // it to 2^64. An empty builtAt is also accepted.
  EXPECT_EQ(
      read_update_info(R"({"version":"1","buildId":18446744073709551615,"builtAt":""})")->build_id,
      18446744073709551615ULL);
  EXPECT_EQ(read_remote_manifest(
                R"({"version":"1","buildId":3,"builtAt":"t","url":"https://h/a.tar.gz"})"),
            (RemoteManifest{{"1", 3, "t"}, "https://h/a.tar.gz"}));
}

TEST(UpdateManifest, AnythingShortOfTheFormIsNoManifest) {
  // Each text has one flaw: a wrong type, a value out of range (-1, or 2^64), a missing or
  // repeated key, text after the object, an array, or nothing at all.
  for (const char* text : {
           R"({"version":"1","buildId":"7","builtAt":"t"})",
           R"({"version":"1","buildId":-1,"builtAt":"t"})",
           R"({"version":"1","buildId":7.0,"builtAt":"t"})",
           R"({"version":"1","buildId":18446744073709551616,"builtAt":"t"})",
           R"({"version":"1","buildId":7})",
           R"({"version":"1","buildId":7,"builtAt":"t","buildId":8})",
           R"({"version":1,"buildId":7,"builtAt":"t"})",
           R"({"version":"1","buildId":7,"builtAt":"t"} x)",
           R"(["1",7,"t"])",
           "",
       }) {
    EXPECT_EQ(read_update_info(text), std::nullopt) << text;
  }
  EXPECT_EQ(read_remote_manifest(R"({"version":"1","buildId":3,"builtAt":"t"})"), std::nullopt);
  // A plain address would let anyone on the way hand over an older signed build.
  EXPECT_EQ(read_remote_manifest(
                R"({"version":"1","buildId":3,"builtAt":"t","url":"http://h/a.tar.gz"})"),
            std::nullopt);
}

TEST(UpdatePlaces, OnlyAFolderWithTheExtensionAppIsABundle) {
  EXPECT_EQ(bundle_dir_of("/opt/Vorlik.app/Contents/MacOS/vorlik"), fs::path("/opt/Vorlik.app"));
  EXPECT_EQ(bundle_dir_of("/opt/My.Tool.app/x/y/vorlik"), fs::path("/opt/My.Tool.app"));
  // The last path is one level short, so its third parent is /opt rather than the bundle. The
  // relative one runs out of folders before the third step.
  for (const char* executable :
       {"/opt/.app/Contents/MacOS/vorlik", "/opt/Vorlik.APP/Contents/MacOS/vorlik",
        "/work/build/dev/src/vorlik", "/Contents/MacOS/vorlik", "MacOS/vorlik",
        "/opt/Vorlik.app/Contents/vorlik"}) {
    EXPECT_EQ(bundle_dir_of(executable), std::nullopt) << executable;
  }
  // The test program runs from the build folder.
  EXPECT_EQ(installed_bundle_dir(), std::nullopt);
}

TEST(UpdatePlaces, TheUpdatesFolderSitsBesideTheDatabase) {
  EXPECT_EQ(updates_dir("/data/Vorlik/vorlik.db").value(), fs::path("/data/Vorlik/updates"));
  // A bare file name has an empty parent, so the result is a relative path.
  EXPECT_EQ(updates_dir("vorlik.db").value(), fs::path("updates"));
  for (const char* db_path : {"", "/"}) {
    EXPECT_EQ(updates_dir(db_path).error(), (AppError{500, "db path has no parent directory"}))
        << db_path;
  }
}

}  // namespace
}  // namespace vorlik::services
