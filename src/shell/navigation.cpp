/*
 * Decides from the address alone what a view may load, without calling WebKit. A navigation is
 * judged first by classify_navigation, then its response by response_allowed, which also knows the
 * frame and so can refuse a preview that the first step let through.
 */
#include "shell/navigation.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace vorlik::shell {

namespace {

// An address without a colon has no scheme and so matches none. The cast matters because
// std::tolower is undefined for negative values.
std::string lower_scheme(std::string_view uri) {
  auto colon = uri.find(':');
  std::string scheme(uri.substr(0, colon == std::string_view::npos ? 0 : colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

}  // namespace

bool is_app_page(std::string_view uri) {
  if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  // "vorlik://app" must end at the authority: not "vorlik://app.evil/" nor "vorlik://app@x".
  return uri.size() == kAppOrigin.size() || uri[kAppOrigin.size()] == '/' ||
         uri[kAppOrigin.size()] == '?' || uri[kAppOrigin.size()] == '#';
}

bool is_preview(std::string_view uri) {
  return lower_scheme(uri) == "vorlik-preview";
}

Navigation classify_navigation(View view, std::string_view uri, bool new_window) {
  if (view == View::preview)
    return is_preview(uri) && !new_window ? Navigation::stay : Navigation::refuse;
  if (is_app_page(uri) || is_preview(uri))
    return new_window ? Navigation::refuse : Navigation::stay;
  const std::string scheme = lower_scheme(uri);
  if (scheme == "http" || scheme == "https") return Navigation::open_in_browser;
  return Navigation::refuse;
}

bool response_allowed(View view, std::string_view uri, bool top_frame) {
  if (view == View::preview) return is_preview(uri);
  return is_app_page(uri) || (!top_frame && is_preview(uri));
}

}  // namespace vorlik::shell
