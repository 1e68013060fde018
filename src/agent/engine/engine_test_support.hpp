#pragma once

// Shared by the run engine's tests: a database in memory holding one project with one thread.

#include <gtest/gtest.h>

#include <memory>

#include "db/open.hpp"
#include "db/test_support.hpp"

namespace vorlik::agent::testing {

inline constexpr std::string_view kThreadId = "thr_1";

inline std::shared_ptr<db::Db> thread_database() {
  auto opened = db::open_memory_database();
  EXPECT_TRUE(opened) << opened.error().message;
  if (!opened) return nullptr;
  db::testing::execute(**opened,
                       "INSERT INTO projects (id, name) VALUES ('proj_1', 'P');"
                       "INSERT INTO threads (id, project_id, title, updated_at) "
                       "VALUES ('thr_1', 'proj_1', 'T', '2000-01-01T00:00:00.000Z')");
  return *opened;
}

}  // namespace vorlik::agent::testing
