/*
 * Runs the store against real files and a database supplied by the fixture. The tests go from
 * building paths, through creating the project folder and scanning it, to modification times and
 * titles. The last one covers how a stored row behaves when the same artifact is saved twice.
 */
#include "services/artifacts_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "services/artifacts_test_support.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;
using testing::ArtifactFixture;
using testing::write_file;

using ArtifactStore = ArtifactFixture;

TEST_F(ArtifactStore, PathsFollowTheKindTableAndRefuseUnsafeFileNames) {
  EXPECT_EQ(artifact_path(root, "p1", "spec", "intro").value(), project() / "specs/intro.md");
  EXPECT_EQ(artifact_path(root, "p1", "image", "logo").value(), project() / "images/logo.svg");
  EXPECT_EQ(artifact_path(root, "p1", "prototype", "site").value(), project() / "site");
  EXPECT_EQ(artifact_path(root, "p1", "file", "notes (1).txt").value(),
            project() / "files/notes (1).txt");
  EXPECT_TRUE(fs::is_directory(project()));
  // Kinds are compared with case, so "Spec" is unknown although "spec" exists.
  EXPECT_EQ(artifact_path(root, "p1", "Spec", "x").error(),
            (AppError{400, "Invalid artifact kind"}));
  // Covers each rule of a file name: slashes at the start, middle and end, leading dots, the empty
  // name and control characters. The bytes `\xc2\x85` are U+0085, a control character outside
  // ASCII.
  for (const char* name :
       {"a/b.txt", "../x", ".hidden", "/abs", "tab\there", "c1\xc2\x85", "", "..", "dir/"}) {
    EXPECT_EQ(artifact_path(root, "p1", "file", name).error(),
              (AppError{400, "Invalid artifact filename"}))
        << name;
  }
  EXPECT_EQ(artifact_kind_folder("file"), "files");
  EXPECT_EQ(artifact_kind_folder("prototype"), std::nullopt);
  EXPECT_EQ(artifact_kind_extension("file"), std::nullopt);
  EXPECT_EQ(artifact_kind_extension("image"), "svg");
  EXPECT_EQ(artifact_kind_label("link"), "Saved link");
}

TEST_F(ArtifactStore, ProjectFolderThatCannotBeCreatedFails) {
  // A regular file stands where the root folder should be, so creating a folder beneath it has to
  // fail.
  write_file(scratch / "blocker", "x");
  auto made = ensure_artifacts_dir(scratch / "blocker", "p1");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().status, 500);
  EXPECT_TRUE(made.error().message.starts_with("Cannot create artifacts dir: "));
  EXPECT_FALSE(scan_artifact_files(scratch / "blocker", "p1"));
}

TEST_F(ArtifactStore, ScanFindsPrototypesFilesAndFolderKindsInThatOrder) {
  // The name is nothing but the extension, which yields an empty slug and the key "spec:" below.
  write_file(project() / "specs/.md", "no heading");
  write_file(project() / "specs/notes.txt", "not a spec");
  write_file(project() / "prds/launch.md", "# Launch");
  write_file(project() / "images/logo.svg", "<svg/>");
  write_file(project() / "files/.env", "SECRET=1");
  write_file(project() / "files/report.final.pdf", "%PDF");
  write_file(project() / "plans/index.html", "a kind folder is never a prototype");
  write_file(project() / "site/index.html", "<title>Site</title>");
  // Has no index.html, so it must not be listed as a prototype.
  fs::create_directories(project() / "empty");
  // The two links lead to a folder and a file that would qualify if followed. Neither may appear
  // in the result.
  write_file(scratch / "outside/index.html", "linked");
  fs::create_directory_symlink(scratch / "outside", project() / "linked");
  fs::create_symlink(scratch / "outside/index.html", project() / "specs/link.md");

  auto scanned = scan_artifact_files(root, "p1");
  ASSERT_TRUE(scanned) << scanned.error().message;
  std::vector<std::string> keys;
  for (const auto& s : *scanned) keys.push_back(artifact_key(s.kind, s.slug));
  // The last three keys follow the kind table, not the alphabet: spec, then image, then prd.
  EXPECT_EQ(keys, (std::vector<std::string>{"prototype:site", "file:report.final.pdf",
                                            "spec:", "image:logo", "prd:launch"}));
  // Zero would mean that the time could not be read.
  for (const auto& s : *scanned) EXPECT_GT(s.modified, 0) << s.slug;
}

TEST_F(ArtifactStore, PrototypeTimeFollowsDirectEntriesOnly) {
  write_file(project() / "site/index.html", "<title>Site</title>");
  write_file(project() / "site/css/site.css", "body{}");
  // Times are set after all writes, because creating an entry also changes the time of the folder
  // that holds it.
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const char* p : {"site/index.html", "site/css", "site/css/site.css"}) {
    fs::last_write_time(project() / p, base);
  }
  // The project holds a single artifact, so index 0 is the prototype.
  auto modified = [&] { return scan_artifact_files(root, "p1").value().at(0).modified; };
  const auto before = modified();
  // This file lies one level too deep to count, and changing its time leaves that of the "css"
  // folder alone.
  fs::last_write_time(project() / "site/css/site.css", base + std::chrono::hours(1));
  EXPECT_EQ(modified(), before);
  // The "css" folder is a direct entry, so its time now beats that of index.html by one hour,
  // which is 3,600,000 ms.
  fs::last_write_time(project() / "site/css", base + std::chrono::hours(1));
  EXPECT_EQ(modified(), before + 3'600'000);
}

TEST_F(ArtifactStore, TitlesComeFromHeadingsAndTitleElements) {
  struct Case {
    const char* kind;
    const char* content;
    const char* title;
  };
  // The title "slug" marks cases where nothing usable is found: a second "#", no space after "#",
  // bytes that are not UTF-8, and a tag inside the title element. In "#\nRoadmap" the line break
  // counts as the whitespace after "#". Inner line breaks of an image title stay, while its outer
  // whitespace is trimmed.
  const Case cases[] = {
      {"spec", "intro\n#   Launch plan  \nmore", "Launch plan"},
      {"spec", "## Section\n", "slug"},
      {"spec", "#Title\n", "slug"},
      {"spec", "#\nRoadmap\n", "Roadmap"},
      {"spec", "\xff\xfe# Broken", "slug"},
      {"image", "<svg><TITLE lang=en>\n  Logo\n  mark </TITLE></svg>", "Logo\n  mark"},
      {"image", "<svg><title>A <b>B</b></title></svg>", "slug"},
      {"prototype", "<html><title>Shop</title>", "Shop"},
  };
  for (const auto& c : cases) {
    // For a prototype `artifact_path` gives the folder, but the title is read from the page inside
    // it.
    const fs::path path = std::string(c.kind) == "prototype"
                              ? project() / "slug/index.html"
                              : artifact_path(root, "p1", c.kind, "slug").value();
    write_file(path, c.content);
    EXPECT_EQ(read_artifact_title(root, "p1", c.kind, "slug").value(), c.title) << c.content;
  }
  // A missing file falls back to the slug, a "file" returns its name unchecked, and only the
  // unknown kind fails.
  EXPECT_EQ(read_artifact_title(root, "p1", "memo", "missing").value(), "missing");
  EXPECT_EQ(read_artifact_title(root, "p1", "file", "a.bin").value(), "a.bin");
  EXPECT_EQ(read_artifact_title(root, "p1", "file", "../x").value(), "../x");
  EXPECT_FALSE(read_artifact_title(root, "p1", "nope", "x"));
}

TEST_F(ArtifactStore, UpsertKeepsIdentityThreadAndCreationTime) {
  auto first = upsert_artifact_row(*db, {"p1", "spec", "a", "A", "t1", "run1"});
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->id.starts_with("art_"));
  EXPECT_EQ(first->created_at, first->updated_at);
  // Without a pause both saves could carry the same time, and the strict comparison of
  // `updated_at` would fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Same project, kind and slug, so the row is updated. The empty thread and run must not erase
  // the stored "t1" and "run1", while the new title does replace the old one.
  auto second = upsert_artifact_row(*db, {"p1", "spec", "a", "A2", std::nullopt, std::nullopt});
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(second->thread_id, "t1");
  EXPECT_EQ(second->run_id, "run1");
  EXPECT_EQ(second->title, "A2");
  EXPECT_EQ(second->created_at, first->created_at);
  EXPECT_GT(second->updated_at, first->updated_at);

  const auto json = write_json_record(*second);
  std::vector<std::string> keys;
  // Compares names and order, so renaming or moving a field of the record breaks this check.
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "projectId", "threadId", "runId", "kind", "slug",
                                            "title", "createdAt", "updatedAt"}));
  // The same call with project "nope" must come back as a database error, not as a row.
  auto other = upsert_artifact_row(*db, {"nope", "spec", "a", "A", std::nullopt, std::nullopt});
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().message.starts_with("Database error: "));
}

}  // namespace
}  // namespace vorlik::services
