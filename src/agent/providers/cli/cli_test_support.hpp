#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "agent/engine/step.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "core/wait.hpp"
#include "settings/settings.hpp"
#include "support/scratch_dir.hpp"
#include "support/sink_record.hpp"

namespace vorlik::testing {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::vector<json> read_json_lines(const std::filesystem::path& path) {
  std::vector<json> values;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) values.push_back(json::parse(line));
  return values;
}

// The fake CLI of tests/fakes with a folder for what it records and a script to play.
struct FakeCli {
  ScratchDir scratch;
  std::filesystem::path record = scratch / "record";
  std::filesystem::path repo = scratch / "repo";
  std::filesystem::path script = scratch / "script.txt";
  Environment login_env;

  FakeCli() {
    ignore_sigpipe();  // as the application does: a write to a killed child must fail, not kill
    std::filesystem::create_directories(record);
    std::filesystem::create_directories(repo);
    login_env = {{"PATH", "/usr/bin:/bin"},
                 {"HOME", scratch.path().string()},
                 {"FAKE_CLI_RECORD", record.string()},
                 {"FAKE_CLI_SCRIPT", script.string()},
                 {"LOGIN_ONLY", "from the login shell"}};
  }

  void write_script(const std::vector<std::string>& lines) const {
    std::ofstream file(script);
    for (const auto& line : lines) file << line << "\n";
  }

  std::vector<json> starts() const { return read_json_lines(record / "starts.jsonl"); }
  std::vector<json> input() const { return read_json_lines(record / "input.jsonl"); }
  std::string stdin_text() const { return read_text(record / "stdin.txt"); }

  std::vector<std::string> argv(std::size_t start = 0) const {
    return starts().at(start)["argv"].get<std::vector<std::string>>();
  }
};

// The fake as the Codex CLI: settings that point at it, a user sign-in file, a managed home
// beside the database, and the control file its app-server mode answers by.
struct FakeCodex : FakeCli {
  settings::EffectiveSettings settings;
  std::filesystem::path control = scratch / "control.json";
  std::filesystem::path user_auth = scratch / "user-codex" / "auth.json";
  std::filesystem::path managed_home = scratch / "data" / "codex-home";

  FakeCodex() {
    settings.db_path = scratch / "data" / "vorlik.db";
    settings.codex_home = user_auth.parent_path().string();
    settings.providers[records::ProviderKind::codex] = {.cli_path = VORLIK_FAKE_CLI,
                                                        .model = "gpt-5.5"};
    std::filesystem::create_directories(user_auth.parent_path());
    std::ofstream(user_auth) << R"({"tokens":"secret"})";
    login_env["FAKE_CODEX_CONTROL"] = control.string();
  }

  // Actions by method, as the fake reads them at each request.
  void answer(const json& on) const { std::ofstream(control) << json{{"on", on}}.dump(); }

  // The methods of the requests and notifications the server read, in order.
  std::vector<std::string> methods_sent() const {
    std::vector<std::string> methods;
    for (const auto& line : input())
      if (line.contains("method")) methods.push_back(line["method"]);
    return methods;
  }
};

// True once no process of the group `group` is left, within a few seconds (the init process
// reaps what was killed at its own pace).
inline bool group_gone(pid_t group) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    if (::kill(-group, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// What `run` returns when cancelled once its first output arrived (or after 10 s without any).
template <typename Run>
agent::StepOutcome cancelled_while_streaming(Run run, SinkRecord& record,
                                             std::stop_source& cancel) {
  std::optional<agent::StepOutcome> outcome;
  {
    std::jthread thread([&] { outcome = run(); });
    EXPECT_TRUE(record.first_output.wait_for(std::chrono::seconds(10)));
    cancel.request_stop();
  }
  return std::move(*outcome);
}

// True once `pid` is gone or a zombie, within a few seconds.
inline bool process_gone(pid_t pid) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const auto name_end = stat.rfind(')');
    if (name_end != std::string::npos && stat.compare(name_end + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The pids a fake wrote one a line into `file`.
inline std::vector<pid_t> recorded_pids(const std::filesystem::path& file) {
  std::vector<pid_t> pids;
  std::ifstream lines(file);
  for (std::string line; std::getline(lines, line);) pids.push_back(std::stoi(line));
  return pids;
}

// JSON nested `depth` arrays deep around nothing.
inline std::string deep_json(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace vorlik::testing
