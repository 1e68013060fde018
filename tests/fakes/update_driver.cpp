// The application as far as an update is concerned, without a window: it answers the version
// probe, holds the single-instance guard, and with "install" asks for `update_install` from its
// bundle and restarts as the application does once its event loop has ended. Every start
// appends "started {pid}" (or "handed over {pid}") to the file VORLIK_TEST_MARKER names.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "app/restart.hpp"
#include "commands/dispatcher.hpp"
#include "platform/single_instance.hpp"

namespace {

using namespace vorlik;

void mark(const std::string& line) {
  if (const char* marker = std::getenv("VORLIK_TEST_MARKER")) {
    std::ofstream(marker, std::ios::app) << line << " " << ::getpid() << "\n";
  }
}

// The shell's part: a restart asked for ends the "event loop".
class DriverHost : public ipc::Host {
 public:
  std::shared_ptr<ipc::Window> window(std::string_view) override { return nullptr; }
  std::optional<std::vector<std::filesystem::path>> pick_paths(const ipc::FileDialog&) override {
    return std::nullopt;
  }
  Result<void> restart(const std::filesystem::path& executable) override {
    restart_into = executable;
    return {};
  }
  std::optional<std::filesystem::path> restart_into;
};

int install(std::optional<platform::InstanceGuard> guard) {
  auto host = std::make_shared<DriverHost>();
  commands::CommandEnv env;
  env.host = host;
  env.state = std::make_shared<settings::AppState>();
  env.state->settings = std::make_shared<settings::SharedSettings>();
  env.state->settings->value.db_path = std::getenv("VORLIK_TEST_DB");

  auto answered = std::make_shared<std::promise<ipc::Answer>>();
  auto answer = answered->get_future();
  ipc::Call call;
  call.name = "update_install";
  call.args = ipc::Json::object();
  call.responder = ipc::Responder([answered](ipc::Answer a) { answered->set_value(std::move(a)); });
  commands::dispatch_command(call, env);
  if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return 2;
  const ipc::Answer reply = answer.get();
  if (!reply.ok || !host->restart_into) {
    mark("refused " + reply.value.dump());
    return 1;
  }
  guard.reset();
  return app::start_detached(*host->restart_into, {}) ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (app::answer_version_probe(argc, argv)) return 0;
  auto claimed = platform::claim_single_instance(platform::instance_folders(), {});
  if (!claimed || !claimed->has_value()) {
    mark("handed over");
    return 0;
  }
  mark("started");
  if (argc == 2 && std::string(argv[1]) == "install") return install(std::move(*claimed));
  // The new build stays until the test ends it, a minute at most.
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}
