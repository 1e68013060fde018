#include "shell/bridge.hpp"

#include <webkit2/webkit2.h>

#include <optional>
#include <string_view>

#include "commands/call_args.hpp"
#include "commands/dispatcher.hpp"
#include "commands/task.hpp"
#include "core/json_read.hpp"
#include "core/log.hpp"
#include "shell/main_thread.hpp"
#include "shell/navigation.hpp"
#include "shell/reply_memory.hpp"
#include "shell/reply_parts.hpp"
#include "shell/scripts.hpp"
#include "shell/window_background.hpp"

namespace vorlik::shell {

using ipc::Answer;
using ipc::Json;

namespace {

// Holds what answering one call needs, and answers it on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  Json id;  // set once the call's text is read

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  PendingReply(const PendingReply&) = delete;
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

  // The page's {id, ok, value}, written where the answer comes from so that the main thread
  // only hands finished text to WebKit.
  ipc::FramedText envelope(Answer answer) const {
    std::string head = "{\"id\":";
    head += to_json_text(id);
    head += answer.ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"value\":";
    return ipc::frame_answer(std::move(answer), head, "}");
  }

  // Handed over as bytes, not as a C string: WebKit turns a C string into UTF-16 first, a buffer
  // twice the text's size, where bytes that are all ASCII are taken as they are (for a 4 MB text,
  // 36 against 64 ms of the main thread here). WebKit copies the bytes before the call returns.
  void send(const ipc::FramedText& envelope_text) {
    const std::string_view text = envelope_text.view();
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
  void send(Answer answer) { send(envelope(std::move(answer))); }
  // Rejects the page's own promise, for a message that is no call (a part of a reply).
  void fail(const char* message) {
    webkit_script_message_reply_return_error_message(reply, message);
  }
};

Answer reject(std::string text) {
  return Answer{false, Json(std::move(text))};
}

// The page's relay asks for every further part of a long reply at once, each by the reply's
// token and the part's number.
void send_part(ReplyParts& parts, PendingReply& reply, std::uint64_t page, const std::string& token,
               const Json& args) {
  const Json* index = args.is_object() && args.contains("index") ? &args["index"] : nullptr;
  auto taken = index && index->is_number_unsigned()
                   ? parts.take(page, token, index->get<std::size_t>())
                   : std::nullopt;
  if (!taken) return reply.fail("No such part of a reply");
  reply.send(ipc::FramedText{std::move(taken->part)});
  if (taken->finished) free_reply_text(std::move(taken->finished->text));
}

// Reading costs less than a hop to a worker and back below this many bytes.
constexpr std::size_t kReadOnWorkerFrom = 64 * 1024;

using GText = std::unique_ptr<gchar, decltype(&g_free)>;

}  // namespace

struct Bridge::Message {
  std::shared_ptr<PendingReply> reply;
  // The page that sent the call: a reload while it is read must not hand it the new page's
  // channels.
  std::uint64_t page = 0;
  std::string target;
  std::string name;
  Json args;
  std::optional<std::string> refusal;  // why the text is not a call that can be made
};

void Bridge::read_call(Message& message, std::string_view text) {
  auto parsed = parse_json_strict<Json>(text);
  Json request = parsed ? std::move(*parsed) : Json(nullptr);
  if (request.is_object() && request.contains("id")) message.reply->id = request["id"];
  if (!request.is_object() || !request["name"].is_string() || !request["target"].is_string() ||
      !request["args"].is_string()) {
    message.refusal = "Malformed call";
    return;
  }
  message.name = request["name"];
  message.target = request["target"];
  auto args =
      commands::parse_call_args(request["args"].get_ref<const std::string&>(), message.name);
  if (!args) {
    message.refusal = std::move(args).error().message;
    return;
  }
  message.args = std::move(*args);
}

Bridge::Bridge(WebKitWebView* view, WebKitUserContentManager* content,
               std::shared_ptr<Outbox> outbox, std::shared_ptr<GtkWindowHandle> window,
               Invoke invoke)
    : view_(view),
      outbox_(std::move(outbox)),
      window_(std::move(window)),
      invoke_(std::move(invoke)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler,
                                                                         kBridgeWorld);
  g_signal_connect(content, "script-message-with-reply-received::vorlik",
                   G_CALLBACK(&Bridge::on_message), this);
}

int Bridge::on_message(WebKitUserContentManager*, void* value_ptr, void* reply_ptr,
                       void* self_ptr) {
  auto* self = static_cast<Bridge*>(self_ptr);
  auto* value = static_cast<JSCValue*>(value_ptr);
  auto* reply = static_cast<WebKitScriptMessageReply*>(reply_ptr);

  GText text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr, g_free);
  Message message;
  message.reply = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  message.page = self->outbox_->page();
  const std::string_view read = text ? std::string_view(text.get()) : std::string_view();
  if (read.size() < kReadOnWorkerFrom) {
    read_call(message, read);
    self->handle(std::move(message));
    return TRUE;
  }
  // A big call (a file upload) is read on a worker, so the window keeps drawing meanwhile. The
  // bridge lives as long as the main loop that runs the rest.
  commands::spawn_task([self, message = std::move(message), text = std::move(text)]() mutable {
    read_call(message, text.get());
    post_to_main(
        [self, message = std::move(message)]() mutable { self->handle(std::move(message)); });
  });
  return TRUE;
}

void Bridge::handle(Message message) {
  // The handler exists only in the bridge world of the main view's top frame; the page
  // there must still be the app's own, whatever navigation may have happened.
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr || !is_app_page(uri)) {
    log_line("shell", "refused a call from a page that is not the app's own");
    message.reply->send(reject("Calls are accepted only from the app's own page"));
    return;
  }
  if (message.refusal) {
    message.reply->send(reject(std::move(*message.refusal)));
    return;
  }
  if (message.target == "window") {
    message.reply->send(window_call(message.name, message.args));
    return;
  }
  if (message.target == "part") {
    send_part(*parts_, *message.reply, message.page, message.name, message.args);
    return;
  }
  ipc::Call call;
  call.name = std::move(message.name);
  call.args = std::move(message.args);
  call.window = window_;
  call.responder =
      ipc::Responder([reply = message.reply, parts = parts_, page = message.page](Answer answer) {
        auto deliver = [reply, parts, page](ipc::FramedText text) {
          if (text.view().size() > kReplyPartBytes) {
            return reply->send(ipc::FramedText{parts->keep(page, std::move(text))});
          }
          reply->send(text);
          free_reply_text(std::move(text.text));
        };
        ipc::FramedText text = reply->envelope(std::move(answer));
        if (on_main_thread()) return deliver(std::move(text));
        post_to_main([deliver, text = std::move(text)]() mutable { deliver(std::move(text)); });
      });
  call.open_channel = [outbox = outbox_, page = message.page](const Json& reference) {
    return outbox->open(reference, page);
  };
  if (!invoke_ || !invoke_(call)) {
    call.responder.reject(commands::command_not_found(call.name));
  }
}

Answer Bridge::window_call(const std::string& name, const Json& args) {
  GtkWindow* window = window_->gtk_window();
  if (window == nullptr) return reject("The window is closed");
  if (name == "set_min_size") {
    const auto number = [&](const char* key) {
      return args.contains(key) && args[key].is_number();
    };
    if (!args.is_object() || !number("width") || !number("height")) {
      return reject("set_min_size needs a numeric width and height");
    }
    GdkGeometry hints{};
    hints.min_width = args["width"].get<int>();
    hints.min_height = args["height"].get<int>();
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    return {true, nullptr};
  }
  if (name == "set_background") {
    // Named by the page before it asks to be shown, so the window never shows another colour.
    const bool ok = args.is_object() && args.contains("color") && args["color"].is_string() &&
                    set_window_background(window, view_, args["color"].get<std::string>());
    return ok ? Answer{true, nullptr} : reject("set_background needs a CSS colour");
  }
  if (name == "is_fullscreen") {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    const bool fullscreen =
        gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return {true, fullscreen};
  }
  if (name == "toggle_maximize") {
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
    return {true, nullptr};
  }
  if (name == "start_drag") {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (gdk == nullptr || pointer == nullptr) return reject("No pointer to drag with");
    gint x = 0;
    gint y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
    return {true, nullptr};
  }
  return reject("Unknown window call " + name);
}

void Bridge::emit(std::string_view event, std::string_view detail) {
  const std::string script =
      "window.__VORLIK_IPC__&&window.__VORLIK_IPC__.emit&&"
      "window.__VORLIK_IPC__.emit(" +
      Json(event).dump() + "," + Json(detail).dump() + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace vorlik::shell
