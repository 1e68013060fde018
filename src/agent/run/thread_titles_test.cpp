/*
 * Pins how a raw reply becomes a thread title and how long input is shortened, by comparing exact
 * input and output pairs.
 */
#include "agent/run/thread_titles.hpp"

#include <gtest/gtest.h>

namespace vorlik::agent {
namespace {

TEST(ThreadTitles, RepliesAreCleanedIntoATitle) {
  const std::string seventy(70, 'x');
  // The long cases show where the cut falls: sixty letters, a space and twenty more make 81
  // characters and drop back to the word break at 60, while eighty unbroken letters are cut at 70.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"```\n1. \"Checkout Flow Redesign\".\n```", "Checkout Flow Redesign"},
      {"```text\nPlain words\n```", "Plain words"},
      {R"({"title": "From JSON"})", "From JSON"},
      {"#\nSecond line wins", "Second line wins"},
      {"“Curly quoted”", "Curly quoted"},
      {"Inner \"quotes\" stay", "Inner \"quotes\" stay"},
      {"  spaced    out   words!  ", "spaced out words"},
      {seventy, seventy},
      {std::string(60, 'a') + " bbbbbbbbbbbbbbbbbbbb", std::string(60, 'a')},
      {std::string(80, 'y'), std::string(70, 'y')},
      {"```\n```", ""},
  };
  for (const auto& [reply, title] : cases) EXPECT_EQ(clean_title(reply), title) << reply;
}

TEST(ThreadTitles, LongInputsAreCutToTwoThousandCharacters) {
  EXPECT_EQ(compact_title_input("  a \n\t b  "), "a b");
  const std::string long_text(5000, 'z');
  // The ellipsis comes on top of the 2000 kept characters.
  EXPECT_EQ(compact_title_input(long_text), std::string(2000, 'z') + "…");
}

}  // namespace
}  // namespace vorlik::agent
