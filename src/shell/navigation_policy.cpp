/*
 * Applies the rules of navigation.hpp to a view through WebKit's "decide-policy" signal. A
 * navigation is asked about before its request leaves, and its response again once the frame is
 * known. Each decision is answered with use or ignore, and the handler reports it as handled so
 * that WebKit's default does not follow.
 */
#include "shell/navigation_policy.hpp"

#include <webkit2/webkit2.h>

#include <utility>

#include "core/log.hpp"
#include "platform/opener.hpp"

namespace vorlik::shell {

namespace {

struct Guard {
  View kind;
  std::function<void(const std::string&)> on_frame_load;
};

// A std::string cannot be built from a null pointer, so a missing request or address becomes an
// empty string.
std::string uri_of(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

bool decide_response(const Guard& guard, WebKitResponsePolicyDecision* decision) {
  const std::string uri = uri_of(webkit_response_policy_decision_get_request(decision));
  const bool top = webkit_response_policy_decision_is_main_frame_main_resource(decision) != 0;
  if (!response_allowed(guard.kind, uri, top)) {
    log_line("shell", "refused a page in the {} frame", top ? "top" : "inner");
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
  }
  // Told only after the response has passed the rules, and only for inner frames, so a refused
  // preview is never announced.
  if (!top && is_preview(uri) && guard.on_frame_load) guard.on_frame_load(uri);
  webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
  return true;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  const auto& guard = *static_cast<const Guard*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return decide_response(guard, WEBKIT_RESPONSE_POLICY_DECISION(decision));
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = uri_of(webkit_navigation_action_get_request(action));
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  switch (classify_navigation(guard.kind, uri, new_window)) {
    case Navigation::stay:
      webkit_policy_decision_use(decision);
      return TRUE;
    case Navigation::open_in_browser:
      // The link leaves for the browser and the view stays where it is: this case goes on to the
      // ignore below, whether or not opening worked.
      if (auto opened = platform::open_url(uri); !opened) {
        log_line("shell", "cannot open {}: {}", uri, opened.error().message);
      }
      break;
    case Navigation::refuse:
      log_line("shell", "refused navigation");
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void guard_navigation(WebKitWebView* view, View kind,
                      std::function<void(const std::string&)> on_frame_load) {
  // The signal connection owns the guard; GLib calls the deleter when the handler is disconnected,
  // at the latest when the view goes away.
  auto* guard = new Guard{kind, std::move(on_frame_load)};
  g_signal_connect_data(
      view, "decide-policy", G_CALLBACK(on_decide_policy), guard,
      +[](gpointer data, GClosure*) { delete static_cast<Guard*>(data); }, GConnectFlags{});
}

}  // namespace vorlik::shell
