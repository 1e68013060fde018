#include "app/held_calls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"

namespace vorlik::app {
namespace {

ipc::Call call_named(std::string name, std::vector<std::string>& rejected) {
  ipc::Call call;
  call.name = name;
  call.responder = ipc::Responder([&rejected, name](ipc::Answer answer) {
    if (!answer.ok) rejected.push_back(name);
  });
  return call;
}

// The page's first calls while the road runs: the window shows itself at once, the reads wait
// for the state in the order they came, and a name no command has is refused as before.
TEST(HeldCalls, HoldTheCallsThatNeedTheStateUntilReleasedInOrder) {
  std::vector<std::string> dispatched;
  std::vector<std::string> rejected;
  const auto names = commands::command_names();
  HeldCalls held(
      [&](ipc::Call& call) {
        if (std::ranges::find(names, call.name) == names.end()) return false;
        dispatched.push_back(call.name);
        call.responder.resolve(nullptr);
        return true;
      },
      commands::command_needs_app_state);

  for (const char* name : {"health", "show_main_window", "list_projects"}) {
    ipc::Call call = call_named(name, rejected);
    EXPECT_TRUE(held.take(call)) << name;
  }
  ipc::Call unknown = call_named("no_such_command", rejected);
  EXPECT_FALSE(held.take(unknown));
  EXPECT_EQ(dispatched, std::vector<std::string>{"show_main_window"});

  held.release();
  EXPECT_EQ(dispatched, (std::vector<std::string>{"show_main_window", "health", "list_projects"}));
  ipc::Call later = call_named("list_threads", rejected);
  EXPECT_TRUE(held.take(later));
  EXPECT_EQ(dispatched.back(), "list_threads");
  EXPECT_TRUE(rejected.empty());
}

}  // namespace
}  // namespace vorlik::app
