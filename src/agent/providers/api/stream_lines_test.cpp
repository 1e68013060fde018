#include "agent/providers/api/stream_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlik::agent {
namespace {

using Lines = std::vector<std::string>;

// Feeds every chunk and gathers the lines, or the first failure.
Expected<Lines, std::string> feed(StreamLines& lines, const std::vector<std::string>& chunks) {
  Lines all;
  for (const std::string& chunk : chunks) {
    auto complete = take_stream_lines(lines, chunk);
    if (!complete) return std::unexpected(complete.error().message);
    all.insert(all.end(), complete->begin(), complete->end());
  }
  return all;
}

std::vector<std::string> bytes_of(std::string_view text) {
  std::vector<std::string> bytes;
  for (const char c : text) bytes.emplace_back(1, c);
  return bytes;
}

TEST(StreamLines, CutsLinesAcrossChunksAndKeepsTheUnfinishedRest) {
  StreamLines lines{.label = "P"};
  EXPECT_EQ(feed(lines, {"a\r\nb", "c\r\r\n\nd"}), (Lines{
                                                       "a",
                                                       "bc\r",
                                                       "",
                                                   }));
  EXPECT_EQ(lines.rest(), "d");
  EXPECT_EQ(lines.total, 10u);
  EXPECT_EQ(feed(lines, {"e"}), Lines{});
}

TEST(StreamLines, ACharacterSplitAcrossChunksSurvives) {
  StreamLines lines{.label = "P"};
  EXPECT_EQ(feed(lines, bytes_of("data: é€😀\n")), Lines{"data: é€😀"});
  StreamLines bad{.label = "P"};
  EXPECT_EQ(feed(bad, {"ok\n\xC3(\n"}).error(), "stream contained invalid UTF-8");
}

TEST(StreamLines, RecordsUpToTheLimitPassWhetherWholeOrInPieces) {
  const std::string exact(kStreamRecordLimit, 'x');
  const std::string over(kStreamRecordLimit + 1, 'x');
  const std::string refused = "stream record exceeded 1048576 bytes";
  for (const std::size_t piece : {kStreamRecordLimit + 2, std::size_t{4096}}) {
    SCOPED_TRACE(piece);
    const auto pieces = [&](const std::string& text) {
      std::vector<std::string> chunks;
      for (std::size_t at = 0; at < text.size(); at += piece)
        chunks.push_back(text.substr(at, piece));
      return chunks;
    };
    StreamLines accepted{.label = "P"};
    auto lines = feed(accepted, pieces(exact + "\n"));
    ASSERT_TRUE(lines) << lines.error();
    EXPECT_EQ(lines->front().size(), kStreamRecordLimit);
    StreamLines too_long{.label = "P"};
    EXPECT_EQ(feed(too_long, pieces(over + "\n")).error(), refused);
    StreamLines unfinished{.label = "P"};
    EXPECT_EQ(feed(unfinished, pieces("a\n" + over)).error(), refused);
  }
}

TEST(StreamLines, TheWholeBodyIsBounded) {
  const std::string line(1023, 'x');
  std::string body;
  while (body.size() < kStreamBodyLimit) body += line + "\n";
  ASSERT_EQ(body.size(), kStreamBodyLimit);
  StreamLines lines{.label = "OpenRouter"};
  auto fed = feed(lines, {body});
  ASSERT_TRUE(fed) << fed.error();
  EXPECT_EQ(fed->size(), kStreamBodyLimit / 1024);
  EXPECT_EQ(take_stream_lines(lines, "x").error().message,
            "OpenRouter: streamed response exceeded 16777216 bytes");
}

}  // namespace
}  // namespace vorlik::agent
