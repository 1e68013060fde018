#include "core/json_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vorlik {
namespace {

// The streaming writer must give the document form's bytes.
TEST(JsonStreamText, NumbersAndValuesMatchTheDocumentForm) {
  for (const double number : {0.0, -0.0, 1.0, 100.0, 1e5, 1e15, 1e16, 1e20, 1e-5, 1e-7, 0.1,
                              123456.789, -2.5e-300, 1.7976931348623157e308}) {
    std::string written;
    append_json_number(written, number);
    EXPECT_EQ(written, to_json_text(ordered_json(number))) << number;
  }
  std::string written;
  append_json_number(written, std::numeric_limits<double>::infinity());
  EXPECT_EQ(written, "null");
  EXPECT_EQ(write_json_text(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  EXPECT_EQ(write_json_text(std::optional<std::vector<bool>>{{true, false}}), "[true,false]");
  EXPECT_EQ(write_json_text(std::optional<std::string>{}), "null");
}

}  // namespace
}  // namespace vorlik
