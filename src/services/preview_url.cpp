/*
 * Reduces a preview address to its path, requires a known route at the start of it, and rebuilds
 * the address on the fixed host localhost. Only the rebuilt text is given to libcurl to parse, so
 * the verdict covers exactly what is returned. A failure at one step ends the call, and input that
 * is no preview address gets the same 400 wherever that is noticed.
 */
#include "services/preview_url.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>

namespace vorlik::services {

namespace {

constexpr std::string_view kScheme = "vorlik-preview";
constexpr std::string_view kSchemePrefix = "vorlik-preview://";
constexpr std::string_view kWebViewForm = "http://vorlik-preview.localhost";
constexpr std::string_view kSecureWebViewForm = "https://vorlik-preview.localhost";
// The closing slash is part of the match: it keeps out "/projects/p/" and a bare "/project".
constexpr std::array<std::string_view, 3> kRoutePrefixes{"/project/", "/artifact/",
                                                         "/artifact-file/"};

constexpr std::string_view kNotPreview = "Not a preview URL";

std::unexpected<AppError> not_preview() {
  return fail(400, std::string(kNotPreview));
}

Result<std::string_view> path_of(std::string_view input) {
  if (input.starts_with(kSchemePrefix)) {
    const auto rest = input.substr(kSchemePrefix.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return not_preview();
    return rest.substr(slash);
  }
  for (const auto form : {kWebViewForm, kSecureWebViewForm}) {
    if (!input.starts_with(form)) continue;
    // What follows the host is not checked here; a port leaves ":8080/project/p/", which then
    // fails the route test.
    const auto rest = input.substr(form.size());
    if (rest.empty()) return not_preview();
    return rest;
  }
  if (input.empty() || input.front() != '/') return not_preview();
  return input;
}

// The same judgement a browser's address parser makes; spaces are left for the view to encode.
Result<void> check_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return fail(500, fmt::format("Invalid preview URL: {}", "out of memory"));
  // libcurl refuses schemes it has no handler for unless CURLU_NON_SUPPORT_SCHEME is set.
  const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                                      CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
  if (code != CURLUE_OK) {
    return fail(400, fmt::format("Invalid preview URL: {}", curl_url_strerror(code)));
  }
  return {};
}

}  // namespace

Result<std::string> preview_url_from_input(std::string_view input) {
  const std::string_view path = TRY(path_of(input));
  const bool routed = std::ranges::any_of(
      kRoutePrefixes, [&](std::string_view prefix) { return path.starts_with(prefix); });
  if (!routed) return not_preview();
  std::string url = fmt::format("{}://localhost{}", kScheme, path);
  TRY(check_url(url));
  return url;
}

}  // namespace vorlik::services
