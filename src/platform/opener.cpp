/*
 * Hands web addresses and files to the desktop. open_url checks the scheme and starts xdg-open;
 * reveal_path first asks the file manager over D-Bus and falls back to xdg-open on the parent
 * folder. Success means that xdg-open was started, not that anything was shown.
 */
#include "platform/opener.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace vorlik::platform {

namespace {

constexpr int kDbusTimeoutMs = 3000;

bool has_web_scheme(std::string_view url) {
  std::string head(url.substr(0, 8));
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

// xdg-open returns at once for a browser; the launch is detached so nothing waits on it.
Result<void> xdg_open(const std::string& target) {
  // The target is one argument and no shell reads it, so spaces, quotes or `&` in an address need
  // no escaping.
  const gchar* argv[] = {"xdg-open", target.c_str(), nullptr};
  GError* error = nullptr;
  const auto flags =
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                               G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL);
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, flags, nullptr, nullptr, nullptr,
                     &error)) {
    std::string message = error != nullptr ? error->message : "cannot start xdg-open";
    g_clear_error(&error);
    return fail(500, "Cannot open " + target + ": " + message);
  }
  return {};
}

// False means that the caller should fall back: no session bus, no URI for the path, or no reply
// within the time limit. The call blocks for up to 3 seconds waiting for the reply.
bool show_in_file_manager(const std::filesystem::path& path) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  bool shown = false;
  if (uri != nullptr) {
    const gchar* uris[] = {uri, nullptr};
    // `^as` takes the null-terminated array of URIs and `s` the startup id that ShowItems expects.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, &error);
    shown = reply != nullptr;
    if (reply != nullptr) g_variant_unref(reply);
    // Does nothing when no error was set, so it serves both outcomes.
    g_clear_error(&error);
    g_free(uri);
  }
  g_object_unref(bus);
  return shown;
}

}  // namespace

Result<void> open_url(std::string_view url) {
  if (!has_web_scheme(url)) return fail(400, "Only http and https addresses can be opened");
  return xdg_open(std::string(url));
}

Result<void> reveal_path(const std::filesystem::path& path) {
  if (!path.is_absolute()) return fail(400, "Not an absolute path: " + path.string());
  if (show_in_file_manager(path)) return {};
  // An absolute path cannot be taken for an option by xdg-open.
  return xdg_open(path.parent_path().string());
}

}  // namespace vorlik::platform
