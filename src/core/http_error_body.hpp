#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

#include "core/http_client.hpp"

namespace vorlik {

// Reads the body of a response that is being reported as an error: at most `max_bytes`, then
// "...[truncated]" (also when the body is exactly `max_bytes` long); invalid UTF-8 replaced by
// U+FFFD. The whole read is bounded by `bound`. Failures: "aborted" when `cancel` fires,
// "timed out reading error response" when the bound passes, else the transport failure's text.
HttpResult<std::string> read_error_body(HttpResponse& response, std::stop_token cancel,
                                        std::size_t max_bytes,
                                        Clock::duration bound = std::chrono::seconds(10));

}  // namespace vorlik
