/*
 * Guards HTTP access to previews with the host's token, then hands the rest of the target to the
 * preview handler and copies its answer out. The query's token is tried first and the cookie
 * second; with neither, the answer is 403 before the handler runs. A request let in by its query
 * is also given the cookie, so what the page loads next can come without the query.
 */
#include "testhost/preview_route.hpp"

#include <openssl/crypto.h>

#include "services/preview_scheme.hpp"

namespace vorlik::testhost {

namespace {

constexpr std::string_view kCookie = "vorlik_preview_token=";

bool same(std::string_view given, const std::string& token) {
  // The sizes must agree first, since the comparison reads token.size() bytes from both sides.
  return given.size() == token.size() &&
         CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

bool cookie_matches(const httplib::Request& req, const std::string& token) {
  const std::string cookies = req.get_header_value("Cookie");
  std::string_view rest = cookies;
  while (!rest.empty()) {
    const auto end = rest.find(';');
    std::string_view item = rest.substr(0, end);
    while (item.starts_with(' ')) item.remove_prefix(1);
    if (item.starts_with(kCookie) && same(item.substr(kCookie.size()), token)) return true;
    // Without a semicolon end is npos, and npos + 1 would wrap to 0 and read the same item
    // forever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return false;
}

}  // namespace

void serve_preview(const httplib::Request& req, httplib::Response& res,
                   const settings::AppState& state, const std::string& token) {
  const bool by_query = same(req.get_param_value("token"), token);
  if (!by_query && !cookie_matches(req, token)) {
    res.status = 403;
    return res.set_content("Forbidden", "text/plain; charset=utf-8");
  }
  const std::string cookie = std::string(kCookie) + token +
                             "; Path=" + std::string(kPreviewPrefix) +
                             "; HttpOnly; SameSite=Strict";
  // The page's first request only fetches the cookie: nothing is served at the root.
  if (by_query && req.path == std::string(kPreviewPrefix) + "/") {
    res.status = 204;
    return res.set_header("Set-Cookie", cookie);
  }
  // The raw target keeps each segment's percent-encoding, which the handler decodes itself.
  std::string_view target = req.target;
  // "/vorlik-preview/a%20b" becomes "/a%20b".
  target.remove_prefix(std::min(target.size(), kPreviewPrefix.size()));
  auto response = services::handle_preview_request(target, state);
  res.status = response.status;
  for (const auto& [name, value] : response.headers) {
    if (name == "Content-Type") continue;
    // A Location of "/project/p1/" goes out as "/vorlik-preview/project/p1/".
    res.set_header(name, name == "Location" && value.starts_with('/')
                             ? std::string(kPreviewPrefix) + value
                             : value);
  }
  if (by_query) {
    res.set_header("Set-Cookie", cookie);
  }
  res.set_content(response.body, std::string(response.header("Content-Type")).c_str());
}

}  // namespace vorlik::testhost
