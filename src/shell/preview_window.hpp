#pragma once

#include <expected>
#include <string>

#include "core/error.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace vorlik::shell {

// The one preview window ("Preview", 1100×800): its own view on `context` with no command
// bridge and no page scripts, allowed to show only `vorlik-preview` pages. Built on first use;
// later calls load the new address and bring it to the front, restored when minimised.
// Main thread only.
Result<void> show_preview_window(WebKitWebContext* context, const std::string& url,
                                 bool automation);

}  // namespace vorlik::shell
