#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/expected.hpp"

namespace vorlik {

// The one error value of the system: a web-style status and a sentence for a person.
struct AppError {
  std::uint16_t status = 500;
  std::string message;

  friend bool operator==(const AppError&, const AppError&) = default;
};

template <typename T>
using Result = Expected<T, AppError>;

inline std::unexpected<AppError> fail(std::uint16_t status, std::string message) {
  return std::unexpected(AppError{status, std::move(message)});
}

// "Database error: " + the database layer's own text.
AppError app_error_from_db(std::string_view db_message);

// Maps a file-system failure on `path` (passed through unchanged) to 404/403/400, else 500.
AppError app_error_from_io(const std::error_code& error, std::string_view path);

// Debug form: AppError { status: 404, message: "…" }
std::string debug_string(const AppError& error);
std::ostream& operator<<(std::ostream& out, const AppError& error);

}  // namespace vorlik

// Early return of the error of a Result-valued expression; yields the value otherwise.
// Works for Result<void> too (the expression's value is then void).
#define VORLIK_CONCAT_INNER(a, b) a##b
#define VORLIK_CONCAT(a, b) VORLIK_CONCAT_INNER(a, b)
#define TRY(expr)                                                                      \
  __extension__({                                                                      \
    auto&& VORLIK_CONCAT(try_result_, __LINE__) = (expr);                              \
    if (!VORLIK_CONCAT(try_result_, __LINE__))                                         \
      return std::unexpected(std::move(VORLIK_CONCAT(try_result_, __LINE__)).error()); \
    std::move(VORLIK_CONCAT(try_result_, __LINE__)).value();                           \
  })
