#pragma once

#include <memory>
#include <string>

#include "services/preview_scheme.hpp"
#include "settings/app_state.hpp"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace vorlik::shell {

// Answers one request of the `vorlik-preview` scheme: the work runs on the worker pool and the
// answer is delivered on the main thread. Returns at once.
void answer_preview_request(WebKitURISchemeRequest* request,
                            std::shared_ptr<const settings::AppState> state);

// What the view is given for a handler's response. A redirect keeps its status and Location and
// also carries a page that refreshes to the same place, because WebKit does not follow redirects
// answered by a custom scheme.
services::PreviewResponse response_for_view(services::PreviewResponse response);

}  // namespace vorlik::shell
