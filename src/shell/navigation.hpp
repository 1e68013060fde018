#pragma once

#include <string_view>

namespace vorlik::shell {

// The app's own pages live here; nothing else may be shown in the main view's top frame.
inline constexpr std::string_view kAppScheme = "vorlik";
inline constexpr std::string_view kAppOrigin = "vorlik://app";
inline constexpr std::string_view kAppIndex = "vorlik://app/index.html";

// The main view shows the app with previews in its frames; the preview window shows previews.
enum class View { main, preview };

enum class Navigation { stay, open_in_browser, refuse };

// What `view` does with a navigation to `uri`, asked before its request leaves, when WebKit
// cannot yet say which frame it is for. `new_window`: the navigation would open a window, which
// these views never do.
Navigation classify_navigation(View view, std::string_view uri, bool new_window);

// Whether a response for `uri` may be shown: the top frame of the main view shows only the
// app's own pages, a frame of it the app's pages or previews; the preview window only previews.
bool response_allowed(View view, std::string_view uri, bool top_frame);

// Whether `uri` is a page of the app's own origin.
bool is_app_page(std::string_view uri);

// Whether `uri` is an address of the preview scheme.
bool is_preview(std::string_view uri);

}  // namespace vorlik::shell
