/*
 * Prepares the WebKit context and builds the main window around it, joining page, shell and GTK
 * signals. configure_context has to run first, because the view takes its context and content
 * manager from the Shell. After that the Outbox runs its scripts in the view, window events reach
 * the page through the Bridge, and destroying the window ends the main loop. The callbacks hold
 * the Shell's plain address, so it must not move and must outlive them.
 */
#include "shell/main_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/log.hpp"
#include "shell/app_scheme.hpp"
#include "shell/main_thread.hpp"
#include "shell/navigation.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/preview_window.hpp"
#include "shell/scripts.hpp"
#include "shell/web_renderer.hpp"
#include "shell/window_background.hpp"

namespace vorlik::shell {

namespace {

constexpr int kWidth = 1440;
constexpr int kHeight = 900;
constexpr int kMinWidth = 940;
constexpr int kMinHeight = 600;

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Every channel and pending reply belongs to the page that made it.
  if (event == WEBKIT_LOAD_STARTED) static_cast<Shell*>(data)->outbox->begin_page();
}

// Gives the words that complete the log sentence "the page's process ...". An end asked for
// through the API would fall under the default, but the caller returns before it gets here.
const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    default:
      return "was ended";
  }
}

// Without its process the page keeps its last picture and answers nothing. Everything it shows
// is stored, so it is loaded again; a page that ends again within seconds is left as it is, for
// a page that brings its process down at each load would otherwise load forever.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  constexpr auto kReloadQuietTime = std::chrono::seconds(10);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto& shell = *static_cast<Shell*>(data);
  const auto now = std::chrono::steady_clock::now();
  // The first end finds no earlier reload and always loads again. With a reload at 0 s, an end at
  // 4 s leaves the page alone, while one at 15 s loads it again and starts a new quiet time. The
  // steady clock keeps a change of the system time from stretching or cutting that span.
  if (shell.page_reloaded_at && now - *shell.page_reloaded_at < kReloadQuietTime) {
    log_line("shell", "the page's process {} again; the page is not loaded again",
             termination_text(reason));
    return;
  }
  log_line("shell", "the page's process {}; loading the page again", termination_text(reason));
  shell.page_reloaded_at = now;
  webkit_web_view_load_uri(view, std::string(kAppIndex).c_str());
}

// Sent for a move as well as a change of size, since GTK reports both as a configure event.
// Returning FALSE lets GTK go on with its own handling of the event.
gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Shell*>(data)->bridge->emit("resize");
  return FALSE;
}

// Maximising, restoring or going full screen changes the window's state, and the page hears of it
// under the same event name as a change of size.
gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer data) {
  static_cast<Shell*>(data)->bridge->emit("resize");
  return FALSE;
}

// These properties can be set only while the view is being constructed, hence g_object_new with
// all of them at once. WebKit accepts a view for an automation session only if it was made as
// controlled by automation.
WebKitWebView* new_main_view(Shell& shell) {
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context,
                                      "user-content-manager", shell.content,
                                      "is-controlled-by-automation", shell.automation, nullptr));
}

}  // namespace

void build_main_window(Shell& shell) {
  shell.view = new_main_view(shell);
  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(shell.window);
  gtk_window_set_title(window, "Vorlik");
  gtk_window_set_default_size(window, kWidth, kHeight);
  // Only the minimum fields count, as GDK_HINT_MIN_SIZE is the one flag passed; the zeroes in the
  // rest are ignored.
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // Until the page names its theme's colour, the window holds the default theme's.
  set_window_background(window, shell.view, kDefaultBackground);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
  gtk_widget_show(GTK_WIDGET(shell.view));

  // The first function brings a drain to the main thread, the second hands a finished script to
  // the view there. No callback is given to WebKit, so a script's result or error goes unreported.
  shell.outbox =
      std::make_shared<Outbox>([](std::function<void()> drain) { post_to_main(std::move(drain)); },
                               [view = shell.view](const std::string& script) {
                                 webkit_web_view_evaluate_javascript(
                                     view, script.c_str(), static_cast<gssize>(script.size()),
                                     nullptr, nullptr, nullptr, nullptr, nullptr);
                               });
  // The host and the bridge share this one handle; the host knows it as "main" until the destroy
  // handler removes it.
  auto handle = std::make_shared<GtkWindowHandle>(window);
  shell.host->add("main", handle);
  shell.bridge = std::make_unique<Bridge>(shell.view, shell.content, shell.outbox, handle,
                                          shell.config.invoke);

  // The page cannot read where a preview frame of another origin went: the shell tells it.
  guard_navigation(shell.view, View::main, [bridge = shell.bridge.get()](const std::string& uri) {
    bridge->emit("preview-frame-load", uri);
  });
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   &shell);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &shell);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), &shell);
  // The page may close its own window (WebDriver sessions end that way).
  g_signal_connect_swapped(shell.view, "close", G_CALLBACK(gtk_widget_destroy), window);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* shell = static_cast<Shell*>(data);
                     shell->window = nullptr;
                     // The page is gone with its window: its channels fail from now on.
                     shell->outbox->begin_page();
                     shell->host->remove("main");
                     gtk_main_quit();
                   }),
                   &shell);
  // Loading comes last, so the navigation guard and the load handlers are in place for the very
  // first page.
  webkit_web_view_load_uri(shell.view, std::string(kAppIndex).c_str());
}

void configure_context(Shell& shell) {
  shell.context = webkit_web_context_new();
  register_app_scheme(shell.context);
  auto* security = webkit_web_context_get_security_manager(shell.context);
  if (shell.config.preview_handler) {
    webkit_web_context_register_uri_scheme(
        shell.context, "vorlik-preview",
        +[](WebKitURISchemeRequest* request, gpointer data) {
          static_cast<Shell*>(data)->config.preview_handler(request);
        },
        &shell, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, "vorlik-preview");
    // Lets a caller on another thread open a preview and wait for the outcome. The result starts
    // as the 504 failure, which is what the caller gets if the main loop does not run the work
    // within run_on_main's default five seconds. It is shared because the work may still write to
    // it after that.
    shell.host->preview = [context = shell.context,
                           automation = shell.automation](const std::string& url) -> Result<void> {
      auto shown =
          std::make_shared<Result<void>>(fail(504, "The preview window did not answer in time"));
      run_on_main([context, url, automation, shown] {
        *shown = show_preview_window(context, url, automation);
      });
      return *shown;
    };
  }

  shell.content = webkit_user_content_manager_new();
  // Scripts go into the top frame only, so preview frames do not get them, and at document start,
  // before the page's own scripts run. A null world means the page's own; a named one has separate
  // JavaScript globals but the same document. The manager keeps its own reference, so ours is
  // dropped.
  auto add_script = [&](std::string_view source, const char* world) {
    const std::string text(source);
    WebKitUserScript* script =
        world != nullptr
            ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(shell.content, script);
    webkit_user_script_unref(script);
  };
  // The relay runs in its own world, where page code cannot reach its variables; the transport has
  // to be in the page's world to be callable from there.
  add_script(bridge_relay_script(), kBridgeWorld);
  add_script(page_transport_script(), nullptr);
  if (const auto script = software_paint_script(); !script.empty()) add_script(script, nullptr);

  if (shell.automation) {
    webkit_web_context_set_automation_allowed(shell.context, TRUE);
    g_signal_connect(
        shell.context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
          // A session asks for a view when it starts. It gets the existing main view instead of a
          // new one, and the window, hidden until then, is shown for it.
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                             auto* shell = static_cast<Shell*>(data);
                             gtk_widget_show(shell->window);
                             return shell->view;
                           }),
                           data);
        }),
        &shell);
  }
}

}  // namespace vorlik::shell
