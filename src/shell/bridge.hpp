#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "ipc/call.hpp"
#include "shell/outbox.hpp"
#include "shell/reply_parts.hpp"
#include "shell/window.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace vorlik::shell {

// The main view's calls: application commands go to `invoke`, window calls are
// answered here. Only the app's own page in the top frame is heard.
class Bridge {
 public:
  using Invoke = std::function<bool(ipc::Call&)>;

  Bridge(WebKitWebView* view, WebKitUserContentManager* content, std::shared_ptr<Outbox> outbox,
         std::shared_ptr<GtkWindowHandle> window, Invoke invoke);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Tells the page of a window event such as "resize", with what it concerns. Main thread.
  void emit(std::string_view event, std::string_view detail = {});

 private:
  struct Message;
  static int on_message(WebKitUserContentManager*, void* value, void* reply, void* self);
  static void read_call(Message& message, std::string_view text);
  void handle(Message message);
  ipc::Answer window_call(const std::string& name, const ipc::Json& args);

  WebKitWebView* view_;
  std::shared_ptr<Outbox> outbox_;
  std::shared_ptr<GtkWindowHandle> window_;
  Invoke invoke_;
  std::shared_ptr<ReplyParts> parts_ = std::make_shared<ReplyParts>();
};

}  // namespace vorlik::shell
