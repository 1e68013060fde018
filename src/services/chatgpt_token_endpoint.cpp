/*
 * Sends one POST and returns the status with a capped body, or a failure that names the step that
 * broke. The status is passed on unjudged, so telling a grant from a refusal is left to the
 * caller.
 */
#include "services/chatgpt_token_endpoint.hpp"

#include <chrono>
#include <utility>

#include "core/http_client.hpp"
#include "core/http_error_body.hpp"

namespace vorlik::services {

namespace {

constexpr std::chrono::seconds kTokenRequestBound{30};
constexpr std::size_t kTokenReplyCap = 65'536;

}  // namespace

Expected<TokenEndpointReply, TokenEndpointFailure> post_to_token_endpoint(
    const std::string& url, std::string_view content_type, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", std::string(content_type)}};
  request.body = std::move(body);
  request.timeout = kTokenRequestBound;
  auto response = HTTP_CLIENT().send(request, {});
  if (!response)
    return std::unexpected(
        TokenEndpointFailure{TokenEndpointFailure::Stage::send, response.error().message});
  // The same reader serves whatever the status, so a success body is cut at the cap as well.
  auto text = read_error_body(*response, {}, kTokenReplyCap);
  if (!text)
    return std::unexpected(
        TokenEndpointFailure{TokenEndpointFailure::Stage::read, text.error().message});
  return TokenEndpointReply{response->status(), std::move(*text)};
}

}  // namespace vorlik::services
