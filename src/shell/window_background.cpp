/*
 * Paints a GTK window and its web view in one opaque colour, through a CSS provider kept on the
 * window itself, so repeated calls reload that provider instead of stacking new ones.
 */
#include "shell/window_background.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace vorlik::shell {

namespace {

constexpr const char* kProviderKey = "vorlik-background";

// One provider per window, replaced in place on each change.
GtkCssProvider* provider_of(GtkWindow* window) {
  auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(window), kProviderKey));
  if (provider != nullptr) return provider;
  provider = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The window takes over the reference from gtk_css_provider_new and drops it when the window is
  // finalized.
  g_object_set_data_full(G_OBJECT(window), kProviderKey, provider, g_object_unref);
  return provider;
}

}  // namespace

bool set_window_background(GtkWindow* window, WebKitWebView* view, std::string_view css_colour) {
  GdkRGBA colour{};
  if (!gdk_rgba_parse(&colour, std::string(css_colour).c_str())) return false;
  // Set before both uses, so window and view agree: "rgba(15,23,32,0.5)" reaches the CSS as
  // "rgb(15,23,32)".
  colour.alpha = 1.0;
  gchar* text = gdk_rgba_to_string(&colour);
  // The theme's own window colour (light or dark grey) never shows.
  const std::string css = std::string("window { background-color: ") + text + "; }";
  g_free(text);
  gtk_css_provider_load_from_data(provider_of(window), css.c_str(), -1, nullptr);
  webkit_web_view_set_background_color(view, &colour);
  return true;
}

}  // namespace vorlik::shell
