#include "shell/navigation.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace vorlik::shell {

namespace {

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

Navigation classify_navigation(std::string_view uri) {
  if (is_app_page(uri)) return Navigation::stay;
  const std::string scheme = lower_scheme(uri);
  if (scheme == "http" || scheme == "https") return Navigation::open_in_browser;
  return Navigation::refuse;
}

}  // namespace vorlik::shell
