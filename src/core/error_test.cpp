/*
 * Checks the status and wording of converted errors, the quoting in the debug form, and how TRY
 * carries a failure up through nested Result functions. Small arithmetic helpers supply the
 * failures.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

namespace vorlik {
namespace {

TEST(AppError, IoConversionByClass) {
  struct Case {
    std::errc code;
    std::uint16_t status;
    std::string message;
  };
  // The last row stands for codes without a mapping; its text comes from the standard library
  // because the wording varies by platform.
  const Case cases[] = {
      {std::errc::no_such_file_or_directory, 404, "Path not found: src/a.txt"},
      {std::errc::permission_denied, 403, "Path is not readable: src/a.txt"},
      {std::errc::not_a_directory, 400, "Not a directory: src/a.txt"},
      {std::errc::is_a_directory, 500, std::make_error_code(std::errc::is_a_directory).message()},
  };
  for (const auto& c : cases) {
    const AppError e = app_error_from_io(std::make_error_code(c.code), "src/a.txt");
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.message, c.message);
  }
}

TEST(AppError, DatabaseConversionAndDebugForm) {
  const AppError e = app_error_from_db("no such table: x");
  EXPECT_EQ(e, (AppError{500, "Database error: no such table: x"}));
  EXPECT_EQ(debug_string(AppError{404, "say \"hi\"\n"}),
            R"(AppError { status: 404, message: "say \"hi\"\n" })");
}

Result<int> half(int n) {
  if (n % 2 != 0) return fail(400, "odd");
  return n / 2;
}

Result<int> quarter(int n) {
  const int h = TRY(half(n));
  return TRY(half(h));
}

Result<void> check_even(int n) {
  // The value is dropped; TRY serves only for its early return.
  TRY(half(n));
  return {};
}

TEST(AppError, TryPropagatesTheFirstFailure) {
  EXPECT_EQ(quarter(8).value(), 2);
  // 6 halves to 3, which the second TRY refuses.
  EXPECT_EQ(quarter(6).error(), (AppError{400, "odd"}));
  EXPECT_TRUE(check_even(4).has_value());
  EXPECT_FALSE(check_even(3).has_value());
}

}  // namespace
}  // namespace vorlik
