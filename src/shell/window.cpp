/*
 * Carries window requests from commands to GTK and finds windows by label. A handle sends its work
 * to the main thread as a closure that shares ownership of the handle, so a shared_ptr must
 * already own it, and the closure checks there whether the window still exists. The host's mutex
 * covers only the label map; previews and restarts go through callbacks, and an empty one yields
 * an error result.
 */
#include "shell/window.hpp"

#include <atomic>

#include "shell/dialogs.hpp"
#include "shell/main_thread.hpp"

namespace vorlik::shell {

namespace {

// "system" returns to what GTK chose before the front end asked for anything.
gboolean system_prefers_dark() {
  // Filled on the first call, which the constructor makes before set_theme can overwrite this same
  // property; a later first read could return the front end's choice.
  static const gboolean initial = [] {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark;
  }();
  return initial;
}

}  // namespace

GtkWindowHandle::GtkWindowHandle(GtkWindow* window) : window_(window) {
  (void)system_prefers_dark();
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<GtkWindowHandle*>(self)->window_ = nullptr;
                   }),
                   this);
}

void GtkWindowHandle::show() {
  run_on_main([self = shared_from_this()] {
    if (self->window_ != nullptr) gtk_widget_show(GTK_WIDGET(self->window_));
  });
}

void GtkWindowHandle::focus() {
  run_on_main([self = shared_from_this()] {
    if (self->window_ != nullptr) gtk_window_present(self->window_);
  });
}

bool GtkWindowHandle::is_visible() {
  // Shared with the closure because run_on_main can give up waiting: a late closure then still
  // writes to live memory, and the caller gets false.
  auto visible = std::make_shared<std::atomic<bool>>(false);
  run_on_main([self = shared_from_this(), visible] {
    *visible = self->window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(self->window_));
  });
  return *visible;
}

Result<void> GtkWindowHandle::set_theme(ipc::NativeTheme theme) {
  auto applied = std::make_shared<std::atomic<bool>>(false);
  const bool ran = run_on_main([self = shared_from_this(), theme, applied] {
    if (self->window_ == nullptr) return;
    const gboolean dark =
        theme == ipc::NativeTheme::system ? system_prefers_dark() : theme == ipc::NativeTheme::dark;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    *applied = true;
  });
  // A closure that has not run also leaves `applied` false, so the timeout is tested first.
  if (!ran) return fail(504, "The window did not answer in time");
  if (!*applied) return fail(409, "The window is closed");
  return {};
}

std::shared_ptr<ipc::Window> ShellHost::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::optional<std::vector<std::filesystem::path>> ShellHost::pick_paths(
    const ipc::FileDialog& dialog) {
  // Without a "main" window the cast passes null on. The mutex is already released here, so an
  // open dialog does not block lookups.
  return shell::pick_paths(std::dynamic_pointer_cast<GtkWindowHandle>(window("main")), dialog);
}

Result<void> ShellHost::show_preview(const std::string& url) {
  if (!preview) return fail(500, "No preview window in this host");
  return preview(url);
}

Result<void> ShellHost::restart(const std::filesystem::path& executable) {
  if (!restart_into) return fail(409, "The window is closing");
  return restart_into(executable);
}

void ShellHost::add(std::string label, std::shared_ptr<ipc::Window> window) {
  std::lock_guard lock(mutex_);
  windows_[std::move(label)] = std::move(window);
}

void ShellHost::remove(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

}  // namespace vorlik::shell
