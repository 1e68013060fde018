#include "testhost/test_commands.hpp"

#include "commands/args.hpp"
#include "commands/task.hpp"

namespace vorlik::testhost {

namespace {

void stream(ipc::Call& call) {
  const auto& count = call.args.contains("count") ? call.args["count"] : ipc::Json();
  if (!count.is_number_unsigned()) return call.responder.reject("count must be a whole number");
  auto channel = commands::read_channel(call, "channel");
  if (!channel) return call.responder.reject(channel.error());
  const auto total = count.get<std::uint64_t>();
  for (std::uint64_t i = 0; i < total; ++i) {
    if (!(*channel)->send({{"n", i}})) return call.responder.reject("the page is gone");
  }
  call.responder.resolve(total);
}

void fail_with(ipc::Call& call) {
  const auto& status = call.args.contains("status") ? call.args["status"] : ipc::Json();
  auto message = commands::read_string(call, "message");
  if (!status.is_number_unsigned() || !message) return call.responder.reject("bad test call");
  call.responder.reject(
      ipc::app_error_to_invoke_error(AppError{status.get<std::uint16_t>(), std::move(*message)}));
}

}  // namespace

bool run_test_command(ipc::Call& call) {
  void (*work)(ipc::Call&) = call.name == "__test_stream" ? stream
                             : call.name == "__test_fail" ? fail_with
                                                          : nullptr;
  if (work == nullptr) return false;
  commands::spawn_task([work, call = std::move(call)]() mutable { work(call); });
  return true;
}

}  // namespace vorlik::testhost
