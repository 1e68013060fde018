/*
 * Drives the dispatcher with calls against a fake host and window, and checks both the answers and
 * what reached the window. The fixture shares its state, host and window with the commands through
 * shared pointers, so a test can change them between calls and the next call sees the change. Two
 * further tests cover Responder and the JSON form of an application error without dispatching
 * anything.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include "commands/info.hpp"
#include "commands/test_support.hpp"

namespace vorlik::commands {
namespace {

using testing::FakeHost;
using testing::FakeWindow;
using testing::PendingCall;

class DispatcherTest : public ::testing::Test {
 protected:
  // Member initialisers run before this body, so the state, host and window already exist here.
  // env is assigned last, from the same pointers the tests go on to modify.
  DispatcherTest() {
    state->settings = std::make_shared<settings::SharedSettings>();
    state->settings->value.db_path = "/data/vorlik.db";
    state->settings->value.repo_roots = {"/home/ann/code", "/srv/repos"};
    host->main = main_window;
    env = CommandEnv{state, host};
  }

  // Waits for the answer because most commands run in their own task. The window set on the call
  // is also the host's main window, so requests made by either route are recorded in one place.
  Answer run(const std::string& name, Json args = Json::object()) {
    PendingCall pending(name, std::move(args));
    pending.call.window = main_window;
    EXPECT_TRUE(dispatch_command(pending.call, env));
    return pending.wait();
  }

  std::shared_ptr<settings::AppState> state = std::make_shared<settings::AppState>();
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  std::shared_ptr<FakeWindow> main_window = std::make_shared<FakeWindow>();
  CommandEnv env;
};

TEST_F(DispatcherTest, UnknownNamesAreGivenBackUnanswered) {
  // Near misses of real names: a trailing space, a capital letter and an empty name show that
  // lookup is exact.
  for (const char* name : {"nope", "list_projects ", "App_info", ""}) {
    PendingCall pending(name, Json::object());
    EXPECT_FALSE(dispatch_command(pending.call, env)) << name;
    EXPECT_FALSE(pending.answered()) << name;
    // An intact name shows that the call was not moved into a task before being given back.
    EXPECT_EQ(pending.call.name, name);
  }
  EXPECT_EQ(command_not_found("nope"), "Command nope not found");
}

TEST_F(DispatcherTest, AppInfoKeepsItsKeyOrder) {
  Answer answer = run("app_info");
  ASSERT_TRUE(answer.ok);
  // Comparing the dumped text, not the parsed value, makes the order of the keys count.
  EXPECT_EQ(answer.value.dump(),
            R"({"name":"vorlik","version":")" + std::string(app_version()) +
                R"(","repoRoots":["/home/ann/code","/srv/repos"],"dbPath":"/data/vorlik.db",)"
                R"("copilotRuntimeUrl":""})");
}

TEST_F(DispatcherTest, AppInfoWithNoRootsAnswersAnEmptyList) {
  state->settings->value.repo_roots.clear();
  EXPECT_EQ(run("app_info").value["repoRoots"], Json::array());
}

TEST_F(DispatcherTest, HealthReportsTheStartupErrorsAsData) {
  EXPECT_EQ(run("health").value.dump(),
            R"({"dbPath":"/data/vorlik.db","ok":true,"startupError":null,"secretKeyError":null})");

  // An unusable key file is reported but does not stop the app.
  state->secret_key_error = "Invalid secret key at /data/secret.key (expected 32 bytes)";
  // The `j` delimiter is needed because the message ends in `)"`, which would close a plain raw
  // string too early.
  EXPECT_EQ(run("health").value.dump(),
            R"({"dbPath":"/data/vorlik.db","ok":true,"startupError":null,)"
            R"j("secretKeyError":"Invalid secret key at /data/secret.key (expected 32 bytes)"})j");

  // Cleared so that the last case shows a startup error alone. That error turns `ok` to false,
  // while the key error left it true, and the call itself still resolves.
  state->secret_key_error.reset();
  state->startup_error = "Vorlik could not safely open its database at /data/vorlik.db: broken";
  Answer failed = run("health");
  ASSERT_TRUE(failed.ok);
  EXPECT_EQ(failed.value.dump(),
            R"({"dbPath":"/data/vorlik.db","ok":false,"startupError":"Vorlik could not )"
            R"(safely open its database at /data/vorlik.db: broken","secretKeyError":null})");
}

TEST_F(DispatcherTest, ShowMainWindowShowsThenFocuses) {
  EXPECT_EQ(run("show_main_window").value, nullptr);
  EXPECT_EQ(run("show_main_window").value, nullptr);
  // The second call repeats both steps, so showing is not skipped for a window already shown.
  EXPECT_EQ(main_window->requests, (std::vector<std::string>{"show", "focus", "show", "focus"}));

  // env holds the same host, so the next call finds no main window and still resolves with null.
  host->main = nullptr;
  Answer without_window = run("show_main_window");
  EXPECT_TRUE(without_window.ok);
  EXPECT_EQ(without_window.value, nullptr);
}

TEST_F(DispatcherTest, SetNativeThemeIsAnsweredBeforeDispatchReturns) {
  struct Case {
    Json args;
    bool ok;
    Json value;
    std::vector<NativeTheme> themes;
  };
  // `Dark` and `sepia` are strings, so the argument reader accepts them; the call resolves but no
  // theme reaches the window. A missing or numeric theme is refused by the reader before the
  // handler runs.
  const std::vector<Case> cases = {
      {{{"theme", "dark"}}, true, nullptr, {NativeTheme::dark}},
      {{{"theme", "light"}}, true, nullptr, {NativeTheme::light}},
      {{{"theme", "system"}}, true, nullptr, {NativeTheme::system}},
      {{{"theme", "Dark"}}, true, nullptr, {}},
      {{{"theme", "sepia"}}, true, nullptr, {}},
      {Json::object(),
       false,
       "invalid args `theme` for command `set_native_theme`: missing field `theme`",
       {}},
      {{{"theme", 1}},
       false,
       "invalid args `theme` for command `set_native_theme`: invalid type: integer `1`, "
       "expected a string",
       {}},
  };
  for (const auto& c : cases) {
    // The window is shared by the cases, so themes left from the previous one would be counted
    // here.
    main_window->themes.clear();
    PendingCall pending("set_native_theme", c.args);
    pending.call.window = main_window;
    ASSERT_TRUE(dispatch_command(pending.call, env));
    // Checked before wait(), since waiting would also pass for an answer that arrived later from a
    // task.
    ASSERT_TRUE(pending.answered()) << c.args.dump();
    Answer answer = pending.wait();
    EXPECT_EQ(answer.ok, c.ok) << c.args.dump();
    EXPECT_EQ(answer.value, c.value) << c.args.dump();
    EXPECT_EQ(main_window->themes, c.themes) << c.args.dump();
  }
}

TEST_F(DispatcherTest, AWindowThatRefusesTheThemeRejectsWithItsText) {
  main_window->refuse_theme = true;
  Answer answer = run("set_native_theme", {{"theme", "light"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "window refused the theme");
}

TEST(Responder, AnswersOnceAndRejectsWhenDroppedUnanswered) {
  // Declared outside the blocks because a Responder may still call back from its destructor. The
  // first block yields one answer, the 1, as the later reject is ignored; the second yields a
  // rejection on destruction, which makes two.
  std::vector<Answer> seen;
  {
    Responder responder([&](Answer a) { seen.push_back(std::move(a)); });
    responder.resolve(1);
    responder.reject(2);
  }
  {
    Responder dropped([&](Answer a) { seen.push_back(std::move(a)); });
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].ok);
  EXPECT_EQ(seen[0].value, 1);
  EXPECT_FALSE(seen[1].ok);
}

TEST(InvokeError, HasExactlyStatusAndMessage) {
  EXPECT_EQ(app_error_to_invoke_error(AppError{404, "Thread not found"}).dump(),
            R"({"status":404,"message":"Thread not found"})");
}

}  // namespace
}  // namespace vorlik::commands
