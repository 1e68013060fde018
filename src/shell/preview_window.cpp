/*
 * Keeps at most one preview window, tracked by two pointers that are set and cleared together. The
 * first call builds the view and window and loads the address; later calls reuse them until the
 * window is destroyed, after which the next call builds anew.
 */
#include "shell/preview_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/navigation_policy.hpp"

namespace vorlik::shell {

namespace {

constexpr int kWidth = 1100;
constexpr int kHeight = 800;

// Main thread only; null while there is no preview window.
GtkWidget* preview_window = nullptr;
WebKitWebView* preview_view = nullptr;

WebKitWebView* new_preview_view(WebKitWebContext* context, bool automation) {
  WebKitSettings* settings = webkit_settings_new();
  // Script elements and attributes are removed while a page is parsed, so its own scripts stay out
  // even when automation turns JavaScript on below.
  webkit_settings_set_enable_javascript_markup(settings, FALSE);
  // A driver's own scripts run outside the page; without a driver nothing runs at all.
  webkit_settings_set_enable_javascript(settings, automation);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The context, content manager and automation flag can be given only at construction, so they
  // are passed here and not set afterwards.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", automation, nullptr));
  // The view holds references of its own, so these two can go.
  g_object_unref(content);
  g_object_unref(settings);
  // Pages of the user's files never lead the window elsewhere.
  guard_navigation(view, View::preview);
  return view;
}

void build_preview_window(WebKitWebContext* context, const std::string& url, bool automation) {
  preview_view = new_preview_view(context, automation);
  preview_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(preview_window);
  gtk_window_set_title(window, "Preview");
  gtk_window_set_default_size(window, kWidth, kHeight);
  // The window takes over the new view's floating reference, so destroying the window also lets go
  // of the view.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(preview_view));
  // Swapped, so gtk_widget_destroy receives the window, not the view that emitted the signal.
  g_signal_connect_swapped(preview_view, "close", G_CALLBACK(gtk_widget_destroy), window);
  // Clears both pointers whichever way the window goes, so the null check in show_preview_window
  // does not meet a destroyed widget.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     preview_window = nullptr;
                     preview_view = nullptr;
                   }),
                   nullptr);
  webkit_web_view_load_uri(preview_view, url.c_str());
  gtk_widget_show_all(preview_window);
}

}  // namespace

Result<void> show_preview_window(WebKitWebContext* context, const std::string& url,
                                 bool automation) {
  if (preview_window == nullptr) {
    build_preview_window(context, url, automation);
    if (preview_window == nullptr) return fail(500, "Cannot build the preview window");
    return {};
  }
  webkit_web_view_load_uri(preview_view, url.c_str());
  GtkWindow* window = GTK_WINDOW(preview_window);
  // The native window is null until the widget is realized, so its state is read only when there
  // is one.
  if (GdkWindow* native = gtk_widget_get_window(preview_window);
      native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0) {
    gtk_window_deiconify(window);
  }
  gtk_window_present(window);
  return {};
}

}  // namespace vorlik::shell
