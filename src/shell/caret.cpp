#include "shell/caret.hpp"

#include <gtk/gtk.h>

#include <climits>

namespace vorlik::shell {

// WebKit draws every blink of a focused field's caret as frames over a running frame clock: with
// the new thread's text box focused, an untouched window costs some 2 % of a core for a blinking
// caret. A blink that never comes keeps the caret drawn and the window quiet. Blinking turned off
// outright looks the same, but WebKit then redraws the caret frame after frame, so the blink stays
// on with a period no one will wait out.
void keep_caret_steady() {
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time",
               INT_MAX, nullptr);
}

}  // namespace vorlik::shell
