/*
 * Helpers for the web tests: a ready HTTP client, long text built from a repeated piece, and a
 * header looked up in a request the loopback server recorded.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/http_client.hpp"
#include "support/loopback_http_server.hpp"

namespace vorlik::services::web {

inline HttpClient web_test_client() {
  auto client = make_http_client(user_agent_header({}));
  EXPECT_TRUE(client.has_value());
  return std::move(*client);
}

inline std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  // Reserved once, so that building a large body does not reallocate.
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The value of a recorded request's header, compared without regard to case; empty when absent.
inline std::string recorded_header(const testing::RecordedRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    // The sizes are compared first because std::equal takes no end for `name` and would read past
    // it.
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        }))
      return value;
  }
  return {};
}

}  // namespace vorlik::services::web
