#pragma once

#include <string_view>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace vorlik::shell {

// The front end's background in its default (dark) theme: what the window holds until the page
// names its own.
inline constexpr std::string_view kDefaultBackground = "#0f1720";

// Paints the window and its view in `css_colour` (any CSS colour GDK reads; drawn opaque), so
// whatever shows before the page's first frame is the page's own background. False when the
// text is not a colour. Main thread only.
bool set_window_background(GtkWindow* window, WebKitWebView* view, std::string_view css_colour);

}  // namespace vorlik::shell
