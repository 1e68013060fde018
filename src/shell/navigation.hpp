#pragma once

#include <string_view>

namespace vorlik::shell {

// The app's own pages live here; nothing else may be shown in the main view.
inline constexpr std::string_view kAppScheme = "vorlik";
inline constexpr std::string_view kAppOrigin = "vorlik://app";
inline constexpr std::string_view kAppIndex = "vorlik://app/index.html";

enum class Navigation { stay, open_in_browser, refuse };

// What the main view does with a navigation to `uri`.
Navigation classify_navigation(std::string_view uri);

// Whether `uri` is a page of the app's own origin.
bool is_app_page(std::string_view uri);

}  // namespace vorlik::shell
