#pragma once

// A real database and real artifact folders for the artifact and upload tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "db/db.hpp"
#include "db/open.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services::testing {

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Projects "p1" and "p2" (repositories under the scratch folder), threads "t1" and "t2" of
// "p1" and "t3" of "p2"; artifacts live under `root`.
struct ArtifactFixture : ::testing::Test {
  vorlik::testing::ScratchDir scratch;
  std::filesystem::path root = scratch / "designs";
  std::shared_ptr<db::Db> db;

  void SetUp() override {
    auto opened = db::open_memory_database();
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
    std::filesystem::create_directories(scratch / "repo1");
    execute("INSERT INTO projects (id, name, repo_path, repo_name) VALUES ('p1', 'P', '" +
            (scratch / "repo1").string() +
            "', 'repo1'), ('p2', 'Q', NULL, '');"
            "INSERT INTO threads (id, project_id, title) VALUES ('t1', 'p1', 'T'), "
            "('t2', 'p1', 'U'), ('t3', 'p2', 'V');");
  }

  void execute(const std::string& sql) {
    auto lock = db::lock_db(*db);
    auto done = lock->execute(sql);
    ASSERT_TRUE(done) << done.error().message;
  }

  std::filesystem::path project(std::string_view id = "p1") const { return root / id; }
};

}  // namespace vorlik::services::testing
