#pragma once

#include <httplib.h>

#include <string>

#include "settings/app_state.hpp"

namespace vorlik::testhost {

// Where the `vorlik-preview` scheme is served over HTTP.
inline constexpr std::string_view kPreviewPrefix = "/vorlik-preview";

// `GET /vorlik-preview/<route…>` answered by the window's own handler, with its statuses,
// headers and bodies. The files are the user's, so the host's token is required: as `?token=`
// (then kept in a cookie for the page's own relative requests) or that cookie. Redirects stay
// under the prefix.
void serve_preview(const httplib::Request& req, httplib::Response& res,
                   const settings::AppState& state, const std::string& token);

}  // namespace vorlik::testhost
