// Test host: the front end and the command dispatcher on 127.0.0.1, so a browser can
// drive them as the window does. Built for tests only; never installed.
#include <httplib.h>
#include <openssl/crypto.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "app/exit.hpp"
#include "app/startup.hpp"
#include "commands/call_args.hpp"
#include "commands/dispatcher.hpp"
#include "core/http_client.hpp"
#include "core/ids.hpp"
#include "core/log.hpp"
#include "core/memory.hpp"
#include "shell/assets.hpp"
#include "testhost/connection_queue.hpp"
#include "testhost/http_bridge.hpp"
#include "testhost/preview_route.hpp"
#include "testhost/sse_channels.hpp"
#include "testhost/test_commands.hpp"

namespace {

using vorlik::ipc::Answer;
using vorlik::ipc::Json;

// A browser tab has no native window: window requests succeed and change nothing.
class TabWindow : public vorlik::ipc::Window {
 public:
  void show() override {}
  void focus() override {}
  bool is_visible() override { return true; }
  vorlik::Result<void> set_theme(vorlik::ipc::NativeTheme) override { return {}; }
};

class TabHost : public vorlik::ipc::Host {
 public:
  std::shared_ptr<vorlik::ipc::Window> window(std::string_view label) override {
    return label == "main" ? window_ : nullptr;
  }
  // No one sits at a dialog here: a dialog answers what a test queued, else it is cancelled.
  std::optional<std::vector<std::filesystem::path>> pick_paths(
      const vorlik::ipc::FileDialog&) override {
    return vorlik::testhost::next_dialog_answer();
  }
  std::shared_ptr<TabWindow> window_ = std::make_shared<TabWindow>();
};

// The call's end as the page's bridge reads it: {"ok": value} or {"err": value}.
void send_answer(httplib::Response& res, Answer answer) {
  const std::string_view head = answer.ok ? "{\"ok\":" : "{\"err\":";
  // Sent from where it was written rather than copied into the body: a list answer runs to
  // megabytes.
  auto body = std::make_shared<const vorlik::ipc::FramedText>(
      vorlik::ipc::frame_answer(std::move(answer), head, "}"));
  res.set_content_provider(body->view().size(), "application/json",
                           [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(body->view().data() + offset, length);
                           });
}

struct Options {
  int port = 0;
  std::string token;
  bool test_commands = false;
  // The ChatGPT sign-in's service and callback port, for a test's own fake service.
  std::optional<std::string> chatgpt_auth_url;
  std::optional<int> chatgpt_callback_port;
  // Certificates the shared HTTP client trusts in place of the system's, so a test's own TLS
  // server can stand in for a remote service (reached through a proxy the test names).
  std::optional<std::string> http_ca;
};

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      options.port = std::atoi(argv[++i]);
    } else if (arg == "--token" && i + 1 < argc) {
      options.token = argv[++i];
    } else if (arg == "--test-commands") {
      options.test_commands = true;
    } else if (arg == "--chatgpt-auth-url" && i + 1 < argc) {
      options.chatgpt_auth_url = argv[++i];
    } else if (arg == "--chatgpt-callback-port" && i + 1 < argc) {
      options.chatgpt_callback_port = std::atoi(argv[++i]);
    } else if (arg == "--http-ca" && i + 1 < argc) {
      options.http_ca = argv[++i];
    } else {
      return false;
    }
  }
  const auto valid_port = [](int port) { return port >= 0 && port <= 65535; };
  return valid_port(options.port) && valid_port(options.chatgpt_callback_port.value_or(0));
}

bool token_matches(const std::string& given, const std::string& token) {
  return given.size() == token.size() &&
         CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

// The window's policy, with this origin allowed in frames: previews are served here.
const std::string& host_security_policy() {
  static const std::string policy = [] {
    constexpr std::string_view frames = "frame-src vorlik-preview:";
    std::string text(vorlik::shell::content_security_policy());
    if (const auto at = text.find(frames); at != std::string::npos)
      text.replace(at, frames.size(), "frame-src 'self' vorlik-preview:");
    return text;
  }();
  return policy;
}

void set_security_headers(httplib::Response& res) {
  res.set_header("Content-Security-Policy", host_security_policy());
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Cache-Control", "no-store");
}

void serve_asset(const httplib::Request& req, httplib::Response& res) {
  const auto* asset = vorlik::shell::find_asset(req.path);
  if (asset == nullptr) {
    res.status = 404;
    return;
  }
  auto body = vorlik::shell::inflate_asset(*asset);
  if (!body) {
    res.status = 500;
    return res.set_content(body.error().message, "text/plain; charset=utf-8");
  }
  if (asset->path == "/index.html") *body = vorlik::testhost::with_bridge(std::move(*body));
  set_security_headers(res);
  res.set_content(*body, std::string(asset->mime).c_str());
}

// SIGTERM and SIGINT, held back from every thread so that one thread can wait for them.
sigset_t ending_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // Before any thread starts, so all of them inherit the mask (children start with an empty one).
  const sigset_t ending = ending_signals();
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  vorlik::tune_malloc_for_large_texts();
  Options options;
  if (!parse_options(argc, argv, options)) {
    vorlik::log_plain_line(std::string("usage: ") + argv[0] +
                           " [--port N] [--token T] [--test-commands] [--chatgpt-auth-url URL]"
                           " [--chatgpt-callback-port N] [--http-ca FILE]");
    return 2;
  }
  if (options.token.empty()) options.token = vorlik::new_uuid_v4();

  // The same start-up road as the window's, so the test host meets the same database, settings
  // and built-ins (and the same in-memory fallback).
  auto started = vorlik::app::start_app();
  if (!started) {
    vorlik::log_plain_line(started.error().message);
    return 1;
  }
  {
    std::unique_lock lock(started->state->settings->lock);
    auto& settings = started->state->settings->value;
    if (options.chatgpt_auth_url) settings.chatgpt_auth_url = *options.chatgpt_auth_url;
    if (options.chatgpt_callback_port)
      settings.chatgpt_callback_port = static_cast<std::uint16_t>(*options.chatgpt_callback_port);
  }
  if (options.http_ca) {
    auto client = vorlik::make_http_client(vorlik::user_agent_header({.ca_file = options.http_ca}));
    if (!client) {
      vorlik::log_plain_line(client.error().message);
      return 1;
    }
    started->state->http_client = std::move(*client);
  }
  vorlik::commands::CommandEnv env{started->state, std::make_shared<TabHost>()};
  env.provider_defaults = std::make_shared<const vorlik::settings::ProviderDefaultsState>(
      std::move(started->provider_defaults));
  auto channels = std::make_shared<vorlik::testhost::ChannelRegistry>();
  auto window = env.host->window("main");

  httplib::Server server;
  const auto listening = vorlik::testhost::serve_connections_apart(server);
  server.set_tcp_nodelay(true);
  server.set_read_timeout(30, 0);
  server.set_write_timeout(30, 0);
  server.set_payload_max_length(64 * 1024 * 1024);
  // Loopback gains nothing from compression, and the library answers a browser's "br" with brotli
  // at its top quality: seconds for a 4 MB answer or the script bundle, which would make every
  // page load and every large answer measured here look far slower than the window's bridge.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    // The server owns the request as a mutable object; the handler is only handed a const view.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Post(R"(/ipc/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
    if (!token_matches(req.get_header_value("X-Vorlik-Token"), options.token)) {
      res.status = 403;
      return res.set_content("Forbidden", "text/plain; charset=utf-8");
    }
    const std::string name = req.matches[1];
    auto args = vorlik::commands::parse_call_args(req.body.empty() ? "{}" : req.body, name);
    if (!args) return send_answer(res, Answer{false, Json(std::move(args).error().message)});
    auto answer = std::make_shared<std::promise<Answer>>();
    auto answered = answer->get_future();
    vorlik::ipc::Call call;
    call.name = name;
    call.args = std::move(*args);
    call.window = window;
    call.responder =
        vorlik::ipc::Responder([answer](Answer a) { answer->set_value(std::move(a)); });
    call.open_channel = [channels](const Json& ref) { return channels->open(ref); };
    const bool handled = (options.test_commands && vorlik::testhost::run_test_command(call)) ||
                         vorlik::commands::dispatch_command(call, env);
    if (!handled) call.responder.reject(vorlik::commands::command_not_found(call.name));
    if (answered.wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
      res.status = 504;
      return res.set_content("The command did not answer within 5 minutes",
                             "text/plain; charset=utf-8");
    }
    send_answer(res, answered.get());
  });

  server.Get(R"(/channel/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
    if (!token_matches(req.get_param_value("token"), options.token)) {
      res.status = 403;
      return res.set_content("Forbidden", "text/plain; charset=utf-8");
    }
    auto stream = channels->attach(req.matches[1]);
    if (!stream) {
      res.status = stream.error().status;
      return res.set_content(stream.error().message, "text/plain; charset=utf-8");
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream = *stream](std::size_t, httplib::DataSink& sink) {
          using vorlik::testhost::ChannelRegistry;
          auto next = ChannelRegistry::pull(*stream, 1000);
          const auto write = [&](std::string_view piece) {
            return sink.write(piece.data(), piece.size());
          };
          const bool written =
              next.message ? write("data: ") && next.message->write_pieces(write) && write("\n\n")
              : next.end   ? write("event: end\ndata: null\n\n")
                           : write(": keep-alive\n\n");
          if (!written) {
            ChannelRegistry::detach(*stream);
            return false;
          }
          if (next.end) sink.done();
          return true;
        },
        [stream = *stream](bool) { vorlik::testhost::ChannelRegistry::detach(*stream); });
  });

  for (const auto& [path, script] :
       {std::pair{vorlik::testhost::kBridgePath, vorlik::testhost::http_bridge_script()},
        std::pair{vorlik::testhost::kBridgeWorkerPath,
                  std::string(vorlik::testhost::http_bridge_worker_script())}}) {
    server.Get(std::string(path), [script](const httplib::Request&, httplib::Response& res) {
      set_security_headers(res);
      res.set_content(script, "text/javascript; charset=utf-8");
    });
  }
  server.Get(std::string(vorlik::testhost::kPreviewPrefix) + "(/.*)?",
             [&](const httplib::Request& req, httplib::Response& res) {
               vorlik::testhost::serve_preview(req, res, *env.state, options.token);
             });
  server.Get(".*", serve_asset);
  // A missing page says so and no more: a handler's own text can name files on the machine.
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (res.status != 404) return httplib::Server::HandlerResponse::Unhandled;
        res.set_content("not found", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }));

  const int port = options.port == 0
                       ? server.bind_to_any_port("127.0.0.1")
                       : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
  if (port < 0) {
    vorlik::log_line("testhost", "cannot listen on 127.0.0.1:{}", options.port);
    return 1;
  }
  vorlik::testhost::lengthen_accept_queue(listening);
  // A signal to end takes the window's exit road (cancel, wait, checkpoint) before the server
  // stops: the ended runs close their channels, which the server's stop waits for.
  std::jthread on_signal([&](std::stop_token stop) {
    constexpr timespec kTick{0, 200'000'000};
    while (!stop.stop_requested()) {
      if (sigtimedwait(&ending, nullptr, &kTick) < 0) continue;
      vorlik::app::on_exit_event(env.live_runs, *env.state->db);
      server.stop();
      return;
    }
  });
  std::printf("listening http://127.0.0.1:%d/?token=%s\n", port, options.token.c_str());
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
