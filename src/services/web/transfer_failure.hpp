#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "core/http_client.hpp"

namespace vorlik::services::web {

// A transfer's failure with the status its kind means: stopped 499, past its deadline 504, else
// the peer's 502. The text reads "<what>: <the client's message>".
inline AppError transfer_failure(std::string_view what, const HttpError& cause) {
  const std::uint16_t status = cause.kind == HttpFailure::cancelled  ? 499
                               : cause.kind == HttpFailure::deadline ? 504
                                                                     : 502;
  return AppError{status, fmt::format("{}: {}", what, cause.message)};
}

}  // namespace vorlik::services::web
