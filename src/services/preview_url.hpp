#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vorlik::services {

// The canonical "vorlik-preview://localhost/<route>…" address of what the front end holds: a
// scheme URL (any authority), the web-view forms "http(s)://vorlik-preview.localhost/…", or a
// bare path. The path must begin with one of the three routes. Failures' messages are the plain
// texts the front end shows: "Not a preview URL", "Invalid preview URL: …".
Result<std::string> preview_url_from_input(std::string_view input);

}  // namespace vorlik::services
