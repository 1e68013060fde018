/*
 * Checks the window hooks against fake hosts and windows that log their requests, and against a
 * real folder beside the test executable. The fallback test passes a short delay and runs on the
 * test's own thread, so its results can be read straight after the call.
 */
#include "app/window_hooks.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/orchestrator/roles_folder.hpp"
#include "commands/test_support.hpp"
#include "platform/paths.hpp"

namespace vorlik::app {
namespace {

using commands::testing::FakeHost;
using commands::testing::FakeWindow;

// Starts hidden and turns visible on the first show; passing the call on to the base keeps it in
// the request log.
class HiddenWindow : public FakeWindow {
 public:
  bool is_visible() override { return visible; }
  void show() override {
    visible = true;
    FakeWindow::show();
  }
  bool visible = false;
};

TEST(WindowHooks, TheRolesFolderBesideTheExecutableIsRecordedWhenItExists) {
  namespace fs = std::filesystem;
  const fs::path source_tree = agent::orchestrator::roles_dir();
  const fs::path beside = platform::resource_dir().value() / "roles";
  // A leftover folder would be recorded by the first call and break the unchanged check below.
  ASSERT_FALSE(fs::exists(beside));
  record_bundle_roles();
  EXPECT_EQ(agent::orchestrator::roles_dir(), source_tree);

  fs::create_directory(beside);
  record_bundle_roles();
  EXPECT_EQ(agent::orchestrator::roles_dir(), beside);
  fs::remove(beside);
}

TEST(WindowHooks, FallbackShowsAHiddenWindowWithoutFocusingIt) {
  auto hidden = std::make_shared<HiddenWindow>();
  show_main_window_fallback(hidden, std::chrono::milliseconds(1));
  EXPECT_EQ(hidden->requests, std::vector<std::string>{"show"});

  // The window is visible by now, so the log must still hold the one earlier show.
  show_main_window_fallback(hidden, std::chrono::milliseconds(1));
  EXPECT_EQ(hidden->requests, std::vector<std::string>{"show"});
}

TEST(WindowHooks, ASecondLaunchShowsThenFocusesMain) {
  auto host = std::make_shared<FakeHost>();
  on_second_instance(host, {});  // no window: nothing happens
  host->main = std::make_shared<FakeWindow>();
  on_second_instance(host, {{"vorlik"}, "/tmp"});
  EXPECT_EQ(host->main->requests, (std::vector<std::string>{"show", "focus"}));
}

}  // namespace
}  // namespace vorlik::app
