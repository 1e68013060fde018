#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "settings/app_state.hpp"

// The `vorlik-preview` scheme, free of any toolkit: the window shell and the test host both
// turn a request URI into one of these responses and deliver it their own way.
namespace vorlik::services {

struct PreviewResponse {
  std::uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::string body;

  // The value of the first header of that name (exact case), or empty.
  std::string_view header(std::string_view name) const;
};

// The path split on "/", empty pieces dropped, each piece percent-decoded on its own; a piece
// that is not UTF-8 once decoded is 400 "Invalid path encoding".
Result<std::vector<std::string>> decode_preview_segments(std::string_view path);

// Plain text with the error's status (500 when it is not a three-digit status).
PreviewResponse preview_error_response(const AppError& error);

// "image/svg+xml" and the like; "application/octet-stream" when the extension says nothing.
std::string_view preview_mime_type(std::string_view extension);

// Routes "/project/<id>/…", "/artifact/<id>/<slug>/…" and "/artifact-file/<id>/files|images/
// <name>", confines the target to its root (a repository's links followed while they stay
// inside it, no links at all in the artifacts folders), redirects a folder to its "/" form and
// serves a folder's index.html. Reads a fresh settings snapshot and the database on every call;
// changes nothing.
PreviewResponse handle_preview_request(std::string_view uri, const settings::AppState& state);

}  // namespace vorlik::services
