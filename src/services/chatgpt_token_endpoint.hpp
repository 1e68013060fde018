#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace vorlik::services {

// What the token endpoint answered: its status and the body, cut after 65,536 bytes. Bodies
// carry tokens: they are never logged.
struct TokenEndpointReply {
  std::uint16_t status = 0;
  std::string body;
};

struct TokenEndpointFailure {
  enum class Stage { send, read } stage = Stage::send;
  std::string message;
};

// POSTs `body` to `url` through the API providers' client, bounded by 30 seconds (the body's
// reading by its own bound).
Expected<TokenEndpointReply, TokenEndpointFailure> post_to_token_endpoint(
    const std::string& url, std::string_view content_type, std::string body);

}  // namespace vorlik::services
