/*
 * Exercises the regex wrapper through its public calls: byte offsets, Unicode-aware classes, empty
 * matches, group references, limits and sharing between threads. Two helpers keep the cases short:
 * one compiles a pattern that must be valid, the other turns the spans of find_all back into text.
 * Non-ASCII characters are written as UTF-8 byte escapes, so expected offsets can be counted by
 * hand.
 */
#include "core/regex.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vorlik {
namespace {

// For patterns that must compile. The streamed message is evaluated only when the expectation
// fails, so error() is not read from a successful result.
Regex compiled(std::string_view pattern, RegexOptions options = {}) {
  auto regex = Regex::compile(pattern, options);
  EXPECT_TRUE(regex) << pattern << ": " << regex.error();
  return std::move(regex).value();
}

// Matches hold offsets, so the same `subject` is needed to read them. Group 0 is present in every
// match, which makes the dereference valid.
std::vector<std::string> all_texts(const Regex& regex, std::string_view subject) {
  std::vector<std::string> out;
  const auto matches = regex.find_all(subject).value();
  for (const auto& match : matches) out.emplace_back(*match.group(subject, 0));
  return out;
}

TEST(Regex, CapturesNumberedAndNamedGroups) {
  const Regex regex = compiled(R"((?<key>\w+)=(\d+)?)");
  const std::string subject = "  caf\xC3\xA9=42 x=";
  const auto match = regex.find(subject).value();
  ASSERT_TRUE(match);
  // Two spaces put the start at 2. The accented letter takes two bytes, so five bytes of key, the
  // equals sign and two digits end at 10.
  EXPECT_EQ(match->span(), (RegexSpan{2, 10}));
  EXPECT_EQ(regex.group_count(), 2u);
  EXPECT_EQ(regex.group_index("key"), 1u);
  EXPECT_EQ(regex.group_index("nope"), std::nullopt);
  EXPECT_EQ(match->group(subject, 1), "caf\xC3\xA9");
  EXPECT_EQ(match->group(subject, 2), "42");

  const auto second = regex.find(subject, match->span().end).value();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->group(subject, 1), "x");
  EXPECT_EQ(second->group(subject, 2), std::nullopt);  // took no part in the match
  // A start beyond the end of the subject is no match, not an error.
  EXPECT_FALSE(regex.find(subject, subject.size() + 1).value());
}

TEST(Regex, ClassesAndCaseKnowEveryScript) {
  EXPECT_TRUE(compiled(R"(^\w+$)").is_match("na\xC3\xAFve").value());
  EXPECT_TRUE(compiled(R"(^\d$)").is_match("\xD9\xA3").value());  // Arabic-Indic three
  EXPECT_EQ(all_texts(compiled(R"(\b\w+\b)"), "\xC3\xA9t\xC3\xA9 \xD0\xB4\xD0\xB0"),
            (std::vector<std::string>{"\xC3\xA9t\xC3\xA9", "\xD0\xB4\xD0\xB0"}));
  EXPECT_TRUE(compiled("\xC3\xA9t\xC3\xA9", {.case_insensitive = true})
                  .is_match("\xC3\x89T\xC3\x89")
                  .value());
  EXPECT_EQ(all_texts(compiled("^x", {.multi_line = true}), "x\nx\ny"),
            (std::vector<std::string>{"x", "x"}));
  EXPECT_TRUE(compiled("a.b", {.dot_matches_new_line = true}).is_match("a\nb").value());
  EXPECT_FALSE(compiled("a.b").is_match("a\nb").value());
}

TEST(Regex, FindAllStepsOverEmptyMatchesByWholeCharacters) {
  // Empty before the b, the run from 1 to 4, then empty at the end: an empty match may directly
  // follow a non-empty one.
  EXPECT_EQ(all_texts(compiled("a*"), "baaa"), (std::vector<std::string>{"", "aaa", ""}));
  const auto empties = compiled("").find_all("\xC3\xA9x").value();
  std::vector<std::size_t> starts;
  for (const auto& m : empties) starts.push_back(m.span().begin);
  // Nothing starts at 1, the middle of the two-byte letter; 3 is the end of the subject.
  EXPECT_EQ(starts, (std::vector<std::size_t>{0, 2, 3}));
  EXPECT_TRUE(compiled("x").find_all("").value().empty());
}

TEST(Regex, SubjectsWithInvalidBytesStillMatch) {
  // Split in two so that the b is not read as another hex digit of the escape.
  const std::string subject =
      "a\xFF"
      "b\xC3";
  EXPECT_EQ(compiled("b").find(subject).value()->span(), (RegexSpan{2, 3}));
  EXPECT_EQ(compiled(R"(\w)").find_all(subject).value().size(), 2u);
}

TEST(Regex, ReplacesEveryMatchWithGroupReferences) {
  struct Case {
    std::string pattern, subject, replacement, result;
  };
  const Case cases[] = {
      {R"((\w+)@(\w+))", "a@b, c@d", "$2 at ${1}", "b at a, d at c"},
      {R"((?<n>\d+))", "x1y22", "<${n}>", "x<1>y<22>"},
      {R"(\d)", "1 2", "$$", "$ $"},
      {"z", "abc", "-", "abc"},
      {"", "ab", "-", "-a-b-"},
      {"a", std::string(300, 'a'), "bb", std::string(600, 'b')},  // grows past the first guess
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compiled(c.pattern).replace_all(c.subject, c.replacement).value(), c.result)
        << c.pattern;
  }
  const auto bad = compiled("(a)").replace_all("a", "$9");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().status, 400);
  EXPECT_FALSE(bad.error().message.empty());
}

TEST(Regex, BadPatternsAndRunawayMatchesAreErrors) {
  const auto unclosed = Regex::compile("(a");
  ASSERT_FALSE(unclosed);
  EXPECT_EQ(unclosed.error(), (AppError{400, "missing closing parenthesis at offset 2"}));

  // Nested repeats can divide 40 letters in exponentially many ways and the final b defeats them
  // all, so the lowered limit is reached quickly.
  const Regex runaway = compiled("(a+)+$", {.match_limit = 10'000});
  const auto result = runaway.find(std::string(40, 'a') + "b");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (AppError{400, "match limit exceeded"}));
  EXPECT_FALSE(runaway.find_all(std::string(40, 'a') + "b"));
  EXPECT_FALSE(runaway.replace_all(std::string(40, 'a') + "b", "x"));
}

TEST(Regex, OneCompiledPatternServesManyThreads) {
  const Regex regex = compiled(R"((\w+)-(\d+))");
  std::string subject;
  for (int i = 0; i < 200; ++i) subject += "item-" + std::to_string(i) + " ";
  // One slot per thread, so the writes need no lock; the joins make them visible to the checks.
  std::vector<std::size_t> counts(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < counts.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) counts[t] += regex.find_all(subject).value().size();
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto count : counts) EXPECT_EQ(count, 200u * 50u);
}

}  // namespace
}  // namespace vorlik
