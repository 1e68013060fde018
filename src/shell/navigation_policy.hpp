#pragma once

#include <functional>
#include <string>

#include "shell/navigation.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace vorlik::shell {

// Holds `view` to the navigation rules of its kind. A preview that a frame of the view is
// about to show is told to `on_frame_load` with its address, the one a page cannot read from a
// frame of another origin. Main thread.
void guard_navigation(WebKitWebView* view, View kind,
                      std::function<void(const std::string&)> on_frame_load = {});

}  // namespace vorlik::shell
