#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace vorlik::shell {

// Serves the embedded front end on vorlik://app/, inflated per request, with its MIME
// type and the page's Content-Security-Policy. The scheme is secure and CORS-enabled.
void register_app_scheme(WebKitWebContext* context);

}  // namespace vorlik::shell
