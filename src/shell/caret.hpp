#pragma once

namespace vorlik::shell {

// Keeps the caret of the page's text fields from blinking. Call after GTK starts and before the
// web process does, which takes GTK's caret settings from this process.
void keep_caret_steady();

}  // namespace vorlik::shell
