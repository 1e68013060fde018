/*
 * Stands in for the window, the host and the caller of a command, so that tests can run commands
 * without a real window. The fakes record what they are asked and answer from public members that
 * a test sets beforehand. A PendingCall carries the call to be dispatched and turns its
 * responder's answer into a future the test waits on.
 */
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "commands/ipc_types.hpp"
#include "core/error.hpp"

namespace vorlik::commands::testing {

// Records what commands ask of a window.
class FakeWindow : public Window {
 public:
  void show() override { requests.push_back("show"); }
  void focus() override { requests.push_back("focus"); }
  bool is_visible() override { return true; }
  // A refused theme is not recorded, so themes lists only the accepted ones, in order.
  Result<void> set_theme(NativeTheme theme) override {
    if (refuse_theme) return fail(409, "window refused the theme");
    themes.push_back(theme);
    return {};
  }

  std::vector<std::string> requests;
  std::vector<NativeTheme> themes;
  bool refuse_theme = false;
};

// Until a test sets them, main is null, so even the "main" label finds no window, and picked is
// empty.
class FakeHost : public Host {
 public:
  std::shared_ptr<Window> window(std::string_view label) override {
    return label == "main" ? main : nullptr;
  }
  std::optional<std::vector<std::filesystem::path>> pick_paths(const FileDialog&) override {
    return picked;
  }
  std::shared_ptr<FakeWindow> main;
  std::optional<std::vector<std::filesystem::path>> picked;
};

// An answer written as text also carries its value, as the page reads it.
inline Answer read_back(Answer answer) {
  if (!answer.text.empty()) answer.value = Json::parse(answer.text.view());
  return answer;
}

// A call whose answer can be awaited from the test.
struct PendingCall {
  Call call;
  // Declared before the future, whose initializer uses it. The responder shares ownership, so an
  // answer that arrives after this object is gone still has a promise to set.
  std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answer = promise->get_future();

  PendingCall(std::string name, Json args) {
    call.name = std::move(name);
    call.args = std::move(args);
    call.responder = Responder([p = promise](Answer a) { p->set_value(read_back(std::move(a))); });
  }

  bool answered() const {
    return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  // Getting the answer uses up the future, so neither wait nor answered may be called after it. A
  // timeout returns a failed answer instead of blocking the test forever, and leaves the future
  // usable.
  Answer wait() {
    return answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready
               ? answer.get()
               : Answer{false, "no answer within 30 s"};
  }
};

}  // namespace vorlik::commands::testing
