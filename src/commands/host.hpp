#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vorlik::commands {

enum class NativeTheme { light, dark, system };

// A window of the window shell, as commands see it. Implementations marshal to
// the thread that owns the window, so every member may be called from any thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual void show() = 0;
  virtual void focus() = 0;
  virtual bool is_visible() = 0;
  // Failure carries the shell's own text.
  virtual std::expected<void, std::string> set_theme(NativeTheme theme) = 0;
};

// The application handle: what commands may ask of the shell as a whole.
class Host {
 public:
  virtual ~Host() = default;
  // Null when no window has that label.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
};

}  // namespace vorlik::commands
