/*
 * Runs checked_folder_name over a table of names, each with either the stored form or the refusal
 * expected.
 */
#include "services/folders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlik::services {
namespace {

std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(FolderName, TrimmedForStorageAndCountedAsSent) {
  struct Case {
    std::string name;
    std::string stored;  // empty: refused with `refusal`
    std::string refusal;
  };
  const std::string empty = "Invalid request: name must not be empty";
  const std::string too_long = "Invalid request: name must be at most 80 characters";
  // "é" is one character but two bytes in UTF-8, so 80 of them pass at 160 bytes and show that the
  // limit does not count bytes. The 100 blanks are over the limit too, yet get the message for an
  // empty name, because that check runs first.
  const std::vector<Case> cases = {
      {"  Work  ", "Work", ""},
      {repeat("é", 80), repeat("é", 80), ""},
      {repeat("é", 81), "", too_long},
      {" " + repeat("a", 79) + " ", "", too_long},
      {"", "", empty},
      {"   ", "", empty},
      {"\u3000\t", "", empty},
      {repeat(" ", 100), "", empty},
  };
  for (const auto& c : cases) {
    auto stored = checked_folder_name(c.name);
    if (c.refusal.empty()) {
      ASSERT_TRUE(stored) << c.name;
      EXPECT_EQ(*stored, c.stored);
    } else {
      ASSERT_FALSE(stored) << c.name;
      EXPECT_EQ(stored.error(), (AppError{400, c.refusal})) << c.name;
    }
  }
}

}  // namespace
}  // namespace vorlik::services
