/*
 * Holds the streaming writer to the bytes that dumping the document form gives. Finite doubles are
 * compared between the two paths, while the remaining cases pin literal text, so a mistake shared
 * by both writers would still show.
 */
#include "core/json_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vorlik {
namespace {

// The streaming writer must give the document form's bytes.
TEST(JsonStreamText, NumbersAndValuesMatchTheDocumentForm) {
  // Comparing text also tells -0.0 from 0.0, which compare equal as numbers.
  for (const double number : {0.0, -0.0, 1.0, 100.0, 1e5, 1e15, 1e16, 1e20, 1e-5, 1e-7, 0.1,
                              123456.789, -2.5e-300, 1.7976931348623157e308}) {
    std::string written;
    append_json_number(written, number);
    EXPECT_EQ(written, to_json_text(ordered_json(number))) << number;
  }
  std::string written;
  append_json_number(written, std::numeric_limits<double>::infinity());
  EXPECT_EQ(written, "null");
  // The lowest 64-bit value is spelled as a subtraction because its magnitude does not fit the
  // signed type.
  EXPECT_EQ(write_json_text(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  // bool also counts as integral, so its branch must come before the integer one.
  EXPECT_EQ(write_json_text(std::optional<std::vector<bool>>{{true, false}}), "[true,false]");
  EXPECT_EQ(write_json_text(std::optional<std::string>{}), "null");
}

// A 32-bit value is written as the shortest decimal that reads back as itself, by both writers.
TEST(JsonStreamText, FloatsTakeTheirOwnShortestForm) {
  struct Case {
    float value;
    std::string_view text;
  };
  // Widening 1.0F / 3.0F directly would give 0.3333333432674408.
  const Case cases[] = {{1.0F, "1.0"},
                        {0.5F, "0.5"},
                        {0.3F, "0.3"},
                        {1.0F / 3.0F, "0.33333334"},
                        {4.0F / 3.0F, "1.3333334"},
                        {-1.0F, "-1.0"},
                        {std::numeric_limits<float>::infinity(), "null"},
                        {std::numeric_limits<float>::quiet_NaN(), "null"}};
  for (const auto& c : cases) {
    EXPECT_EQ(write_json_text(c.value), c.text);
    EXPECT_EQ(to_json_text(to_json_value(c.value)), c.text);
  }
}

}  // namespace
}  // namespace vorlik
