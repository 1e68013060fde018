/*
 * Answers the test-only commands and keeps the dialog answers they prepare. `run_test_command`
 * picks a handler by the call's name and gives both to a spawned task, which answers the call with
 * the handler's `Reply`. One handler fills a process-wide queue that `next_dialog_answer` empties
 * from the front, so an answer must be queued before the dialog meant to get it asks.
 */
#include "testhost/test_commands.hpp"

#include <deque>
#include <mutex>

#include "commands/args.hpp"
#include "commands/task.hpp"

namespace vorlik::testhost {

namespace {

using commands::Reply;

// A count of 3 sends n = 0, 1 and 2 and then replies 3; a count of 0 sends nothing and replies 0.
// A failed send ends the loop early.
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

struct DialogAnswer {
  bool cancelled = false;
  std::vector<std::filesystem::path> paths;
};

struct DialogAnswers {
  std::mutex lock;
  std::deque<DialogAnswer> queued;
};

// The static is built on first use, and both the queueing and the taking side reach the same
// object through here; hold its `lock` while touching `queued`.
DialogAnswers& dialog_answers() {
  static DialogAnswers answers;
  return answers;
}

// The whole array is checked before the queue is locked, so one entry that is not text leaves the
// queue unchanged. An empty array is not a cancel: it queues an answer with no paths.
Reply queue_dialog_answer(const ipc::Call& call) {
  const ipc::Json* paths = commands::find_arg(call, "paths");
  if (paths == nullptr || !(paths->is_null() || paths->is_array())) {
    return commands::reject_text("paths must be an array or null");
  }
  DialogAnswer answer{.cancelled = paths->is_null()};
  if (paths->is_array()) {
    for (const ipc::Json& path : *paths) {
      if (!path.is_string()) return commands::reject_text("paths must be texts");
      answer.paths.emplace_back(path.get<std::string>());
    }
  }
  auto& answers = dialog_answers();
  std::lock_guard hold(answers.lock);
  answers.queued.push_back(std::move(answer));
  return nullptr;
}

}  // namespace

std::optional<std::vector<std::filesystem::path>> next_dialog_answer() {
  auto& answers = dialog_answers();
  std::lock_guard hold(answers.lock);
  if (answers.queued.empty()) return std::nullopt;
  DialogAnswer answer = std::move(answers.queued.front());
  answers.queued.pop_front();
  // A cancelled answer has already left the queue here. After queueing null and then one path, the
  // first call gives none and the second gives that path.
  if (answer.cancelled) return std::nullopt;
  return std::move(answer.paths);
}

bool run_test_command(ipc::Call& call) {
  Reply (*work)(const ipc::Call&) = call.name == "__test_stream"        ? stream
                                    : call.name == "__test_fail"        ? fail_with
                                    : call.name == "__test_next_dialog" ? queue_dialog_answer
                                                                        : nullptr;
  // Must come before the move below: a caller that gets false still has its call intact and can
  // pass it on.
  if (work == nullptr) return false;
  commands::spawn_task(
      [work, call = std::move(call)]() mutable { commands::answer(call, work(call)); });
  return true;
}

}  // namespace vorlik::testhost
