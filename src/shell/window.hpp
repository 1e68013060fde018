#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/error.hpp"
#include "ipc/host.hpp"

namespace vorlik::shell {

// A GTK window as commands see it; every request runs on the main thread.
class GtkWindowHandle : public ipc::Window, public std::enable_shared_from_this<GtkWindowHandle> {
 public:
  explicit GtkWindowHandle(GtkWindow* window);

  void show() override;
  void focus() override;
  bool is_visible() override;
  Result<void> set_theme(ipc::NativeTheme theme) override;

  // Main thread only: null once the window was destroyed.
  GtkWindow* gtk_window() const { return window_; }

 private:
  GtkWindow* window_;
};

// The windows of the application, by label.
class ShellHost : public ipc::Host {
 public:
  std::shared_ptr<ipc::Window> window(std::string_view label) override;
  std::optional<std::vector<std::filesystem::path>> pick_paths(
      const ipc::FileDialog& dialog) override;
  Result<void> show_preview(const std::string& url) override;
  Result<void> restart(const std::filesystem::path& executable) override;
  void add(std::string label, std::shared_ptr<ipc::Window> window);
  void remove(std::string_view label);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ipc::Window>, std::less<>> windows_;

 public:
  // How `show_preview` reaches the preview window; set once before the event loop starts.
  std::function<Result<void>(const std::string&)> preview;
  // How `restart` ends the event loop; set before the loop starts and cleared when it ends.
  std::function<Result<void>(const std::filesystem::path&)> restart_into;
};

}  // namespace vorlik::shell
