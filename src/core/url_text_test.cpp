/*
 * Pins the exact output of the URL encoders and decoders against literal strings, covering
 * reserved characters, raw bytes, malformed escapes and repeated form keys.
 */
#include "core/url_text.hpp"

#include <gtest/gtest.h>

namespace vorlik {
namespace {

TEST(UrlText, EncodesOnlyTheReservedSetAndDecodesLossily) {
  EXPECT_EQ(percent_encode_query_part("http://localhost:1455/auth/callback"),
            "http%3A%2F%2Flocalhost%3A1455%2Fauth%2Fcallback");
  EXPECT_EQ(percent_encode_query_part("openid profile"), "openid%20profile");
  EXPECT_EQ(percent_encode_query_part("a-b_c.d~e!*'()[]"), "a-b_c.d~e!*'()[]");
  EXPECT_EQ(percent_encode_query_part("\x01\x7f\xc3\xa9"), "%01%7F%C3%A9");

  EXPECT_EQ(form_encode_part("a b+c/d~e*-._\xc3\xa9"), "a+b%2Bc%2Fd%7Ee*-._%C3%A9");

  // Neither %zz (not hexadecimal) nor the final %4 (one digit short) is an escape, so both come
  // through untouched.
  EXPECT_EQ(percent_decode_lossy("a+b%20c%zz%4", true), "a b c%zz%4");
  EXPECT_EQ(percent_decode_lossy("a+b", false), "a+b");
  EXPECT_EQ(percent_decode_lossy("%FFok", true), "\xEF\xBF\xBDok");
}

TEST(UrlText, ReadsFormPairsInOrder) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The repeated key a keeps both values in order, and =v yields a pair with an empty name.
  EXPECT_EQ(form_decode_pairs("a=1&&b&c=x+y%20z&a=2&=v"),
            (Pairs{{"a", "1"}, {"b", ""}, {"c", "x y z"}, {"a", "2"}, {"", "v"}}));
  EXPECT_EQ(form_decode_pairs(""), Pairs{});
}

}  // namespace
}  // namespace vorlik
