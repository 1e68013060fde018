/*
 * Checks where long replies are cut and how their parts are kept and handed out. The first test
 * cuts small UTF-8 texts from a table; the others keep texts of two or three parts and take them
 * by page, token and index. Each ReplyParts counts its tokens up from 1, which the literal tokens
 * here depend on.
 */
#include "shell/reply_parts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlik::shell {
namespace {

// Turns the list of ends into the texts between them, each part starting where the one before it
// ended.
std::vector<std::string> cut(const std::string& text, std::size_t part_bytes) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end : reply_part_ends(text, part_bytes)) {
    parts.push_back(text.substr(start, end - start));
    start = end;
  }
  return parts;
}

TEST(ReplyParts, PartsNeverSplitACharacterAndJoinToTheText) {
  struct Case {
    std::string text;
    std::size_t part_bytes;
    std::vector<std::string> parts;
  };
  // A limit of 5 would cut inside ü, so that end moves back from 5 to 4. For 🎉 it moves back from
  // 4 to 2, and the character then fills a part of exactly four bytes.
  const std::vector<Case> cases = {
      {"abcdefgh", 4, {"abcd", "efgh"}},
      {"abcdefghi", 4, {"abcd", "efgh", "i"}},
      {"abcd\xC3\xBC"
       "e",
       5,
       {"abcd",
        "\xC3\xBC"
        "e"}},  // ü
      {"a\xE2\x9C\x93"
       "b",
       4,
       {"a\xE2\x9C\x93", "b"}},  // ✓ ends the first part
      {"ab\xF0\x9F\x8E\x89"
       "c",
       4,
       {"ab", "\xF0\x9F\x8E\x89", "c"}},  // 🎉 moves whole
      {"", 4, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut(c.text, c.part_bytes), c.parts) << c.text;
  }
}

TEST(ReplyParts, TheHeadCarriesTheFirstPartAndEachOtherPartIsGivenOnceToItsPage) {
  ReplyParts parts;
  // Two full parts and one byte more make three parts, the last of them just "c".
  const std::string text =
      std::string(kReplyPartBytes, 'a') + std::string(kReplyPartBytes, 'b') + "c";
  // The two leading bytes lie before the offset 2, so neither the head nor a part may show them.
  const std::string head = parts.keep(7, ipc::FramedText{"xx" + text, 2});
  // Marker, 3 parts, token 1, then the first part. The marker is a literal of its own because a
  // hex escape would otherwise take in the digit 3.
  EXPECT_EQ(head,
            "\x01"
            "3:1:" +
                std::string(kReplyPartBytes, 'a'));

  EXPECT_FALSE(parts.take(8, "1", 1)) << "another page's reply";
  EXPECT_FALSE(parts.take(7, "1", 0)) << "the first part went with the head";
  EXPECT_FALSE(parts.take(7, "1", 3));
  EXPECT_FALSE(parts.take(7, "2", 1));

  // Parts may be taken in any order; with the middle one still to come, the text is not handed
  // back yet.
  auto last = parts.take(7, "1", 2);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->part, "c");
  EXPECT_FALSE(last->finished);
  EXPECT_FALSE(parts.take(7, "1", 2)) << "given already";

  auto middle = parts.take(7, "1", 1);
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->part, std::string(kReplyPartBytes, 'b'));
  ASSERT_TRUE(middle->finished) << "every part taken: the text is handed back";
  EXPECT_EQ(middle->finished->view(), text);
  EXPECT_EQ(parts.kept(), 0u);
}

TEST(ReplyParts, ANewPageDropsWhatTheEarlierOneLeft) {
  ReplyParts parts;
  // Exactly two parts, so one remains after the head and the reply stays kept.
  const std::string text(2 * kReplyPartBytes, 'a');
  (void)parts.keep(1, ipc::FramedText{text});
  (void)parts.keep(1, ipc::FramedText{text});
  EXPECT_EQ(parts.kept(), 2u);
  (void)parts.keep(2, ipc::FramedText{text});
  EXPECT_EQ(parts.kept(), 1u);
  EXPECT_FALSE(parts.take(1, "1", 1));
  // A late answer to the page that was left keeps what the new page is still taking.
  (void)parts.keep(1, ipc::FramedText{text});
  // Tokens are not reused: page 1 took 1 and 2, so the reply of page 2 has 3.
  EXPECT_TRUE(parts.take(2, "3", 1));
}

}  // namespace
}  // namespace vorlik::shell
