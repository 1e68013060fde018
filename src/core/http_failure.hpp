#pragma once

// Internal to the HTTP client: libcurl's result codes turned into the stable texts listed with
// `HttpError`.

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "core/http_client.hpp"

namespace vorlik::http_detail {

// `os_errno` is libcurl's CURLINFO_OS_ERRNO, `detail` its error buffer (may be empty).
HttpError transport_failure(CURLcode code, long os_errno, std::string_view detail);

// A connection `HttpRequest::peers` did not allow.
HttpError refused_peer_failure(std::string_view address);
HttpError cancelled_failure();
HttpError deadline_failure();

}  // namespace vorlik::http_detail
