#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace vorlik::ipc {

enum class NativeTheme { light, dark, system };

// A window of the window shell, as commands see it. Implementations marshal to
// the thread that owns the window, so every member may be called from any thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual void show() = 0;
  virtual void focus() = 0;
  virtual bool is_visible() = 0;
  // A failure's message is the shell's own text.
  virtual Result<void> set_theme(NativeTheme theme) = 0;
};

// A native open dialog: files or one folder.
struct FileDialog {
  std::string title;
  bool folders = false;
  bool multiple = false;
  // Name shown, and the patterns it admits ("*.pdf").
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
};

// The application handle: what commands may ask of the shell as a whole.
class Host {
 public:
  virtual ~Host() = default;
  // Null when no window has that label.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  // Shows the dialog over the main window and waits for the user, so it is called from a
  // worker thread. None when the user cancelled.
  virtual std::optional<std::vector<std::filesystem::path>> pick_paths(
      const FileDialog& dialog) = 0;
  // Shows `url` in the application's one preview window, built on first use and brought to the
  // front afterwards. A failure's message is the shell's own text; a host without windows has
  // none.
  virtual Result<void> show_preview(const std::string& url) {
    (void)url;
    return fail(500, "No preview window in this host");
  }
  // Ends the event loop as a quit does and, once the exit handling has run and the
  // single-instance guard is released, starts `executable` as a new process in place of this
  // one. A failure's message is the shell's own text; a host without an event loop has none.
  virtual Result<void> restart(const std::filesystem::path& executable) {
    (void)executable;
    return fail(500, "No restart in this host");
  }
};

}  // namespace vorlik::ipc
