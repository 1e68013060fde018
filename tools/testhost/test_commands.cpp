#include "testhost/test_commands.hpp"

#include "commands/args.hpp"
#include "commands/task.hpp"

namespace vorlik::testhost {

namespace {

using commands::Reply;

Reply stream(const ipc::Call& call) {
  const ipc::Json* count = commands::find_arg(call, "count");
  if (count == nullptr || !count->is_number_unsigned()) {
    return commands::reject_text("count must be a whole number");
  }
  const auto channel = TRY(commands::read_channel(call, "channel"));
  const auto total = count->get<std::uint64_t>();
  for (std::uint64_t i = 0; i < total; ++i) {
    if (!channel->send({{"n", i}})) return commands::reject_text("the page is gone");
  }
  return total;
}

Reply fail_with(const ipc::Call& call) {
  const ipc::Json* status = commands::find_arg(call, "status");
  const ipc::Json* message = commands::find_arg(call, "message");
  if (status == nullptr || !status->is_number_unsigned() || message == nullptr ||
      !message->is_string()) {
    return commands::reject_text("bad test call");
  }
  return std::unexpected(AppError{status->get<std::uint16_t>(), message->get<std::string>()});
}

}  // namespace

bool run_test_command(ipc::Call& call) {
  Reply (*work)(const ipc::Call&) = call.name == "__test_stream" ? stream
                                    : call.name == "__test_fail" ? fail_with
                                                                 : nullptr;
  if (work == nullptr) return false;
  commands::spawn_task(
      [work, call = std::move(call)]() mutable { commands::answer(call, work(call)); });
  return true;
}

}  // namespace vorlik::testhost
