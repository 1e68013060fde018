// Stands in for the `claude` and `codex` command-line agents in tests.
//
// Every start appends one JSON line to $FAKE_CLI_RECORD/starts.jsonl: its argv, working folder,
// environment and pid.
//
// `fake_cli app-server` speaks the app-server's JSON-RPC on stdin and stdout. Each line it reads is
// appended to $FAKE_CLI_RECORD/input.jsonl; each request is answered by the actions that the
// control file $FAKE_CODEX_CONTROL lists under "on" for "<method>#<n>" (its n-th call) or
// "<method>", else by a default. Actions: {"reply": V}, {"error": V}, {"notify": M, "params": P},
// {"ask": M, "params": P} (a request of the server whose answer becomes "$answer"), {"raw": T},
// {"big": N} (a line of N bytes), {"stderr": T}, {"sleep_ms": N}, {"exit": N}, {"hang": true},
// {"command": true} (a command of the request's thread in a session of its own, as the real
// server runs one; its pid appended to $FAKE_CLI_RECORD/commands). A turn's commands live on after
// "turn/interrupt", as the real server's do, and end with "thread/archive" of their thread.
// In texts "$thread" and "$turn" stand for the request's thread and turn.
//
// Any other start reads all of stdin into $FAKE_CLI_RECORD/stdin.txt, then plays the script file
// $FAKE_CLI_SCRIPT line by line: "out T", "err T", "sleep MS", "bigline N", "last T" (T into the
// file named after "-o"), "record-mode" (the mode of that file's folder into mode.txt), "sleeper"
// (a `sleep` left running in the group, holding standard output, its pid appended to
// $FAKE_CLI_RECORD/sleepers), "session-child" (a `sleep` in a session of its own that ignores
// SIGTERM, as the real CLI's shell tool starts its commands, its pid appended to
// $FAKE_CLI_RECORD/session-children), "close-stdout", "hang", "exit N". Like the real CLI it ends
// on SIGTERM, noting "TERM" in $FAKE_CLI_RECORD/signals, but leaves its children to others.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

extern char** environ;

namespace {

using nlohmann::json;

std::string record_path(const std::string& name) {
  const char* folder = std::getenv("FAKE_CLI_RECORD");
  return folder ? std::string(folder) + "/" + name : std::string();
}

void append_line(const std::string& name, const std::string& line) {
  const std::string path = record_path(name);
  if (path.empty()) return;
  std::ofstream(path, std::ios::app) << line << "\n";
}

void record_start(int argc, char** argv) {
  json start = {{"argv", json::array()}, {"env", json::object()}, {"pid", ::getpid()}};
  for (int i = 1; i < argc; ++i) start["argv"].push_back(argv[i]);
  start["cwd"] = std::filesystem::current_path().string();
  for (char** variable = environ; *variable; ++variable) {
    const std::string entry(*variable);
    const auto equals = entry.find('=');
    start["env"][entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  append_line("starts.jsonl", start.dump());
}

void write_out(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

[[noreturn]] void hang() {
  while (true) ::pause();
}

// `sleep 60` in a new session, with SIGTERM ignored and nothing of ours open, as a shell tool's
// command; its pid is appended to the record file `name`.
pid_t spawn_session_child(const std::string& name) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::signal(SIGTERM, SIG_IGN);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid > 0) append_line(name, std::to_string(pid));
  return pid;
}

// The app-server side of the exchange.
class AppServer {
 public:
  void run() {
    while (auto line = next_line()) handle(*line);
  }

 private:
  std::optional<std::string> next_line() {
    if (!queued_.empty()) {
      std::string line = std::move(queued_.front());
      queued_.pop_front();
      return line;
    }
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    append_line("input.jsonl", line);
    return line;
  }

  void handle(const std::string& line) {
    const json message = json::parse(line, nullptr, false);
    if (!message.is_object() || !message.contains("id") || !message.contains("method")) return;
    const std::string method = message["method"];
    const json params = message.value("params", json());
    std::map<std::string, std::string> vars;
    const int n = ++calls_[method];
    vars["$thread"] = params.is_object() ? params.value("threadId", "") : "";
    vars["$turn"] = params.is_object() ? params.value("turnId", "") : "";
    if (method == "thread/start") vars["$thread"] = "thread-" + std::to_string(n);
    if (method == "turn/start") vars["$turn"] = "turn-" + std::to_string(n);
    if (method == "thread/archive") end_commands(vars["$thread"]);
    for (const json& action : actions(method, n)) perform(action, message["id"], vars);
  }

  json actions(const std::string& method, int n) {
    json control;
    if (const char* path = std::getenv("FAKE_CODEX_CONTROL")) {
      std::ifstream file(path);
      if (file) control = json::parse(file, nullptr, false);
    }
    if (control.is_object() && control.contains("on")) {
      const json& on = control["on"];
      const std::string nth = method + "#" + std::to_string(n);
      if (on.contains(nth)) return on[nth];
      if (on.contains(method)) return on[method];
    }
    const json completed = {{"threadId", "$thread"},
                            {"turn", {{"id", "$turn"}, {"status", "completed"}}}};
    if (method == "initialize") return json::array({{{"reply", json::object()}}});
    if (method == "model/list") return json::array({{{"reply", {{"data", json::array()}}}}});
    if (method == "thread/start")
      return json::array({{{"reply", {{"thread", {{"id", "$thread"}}}}}}});
    if (method == "turn/start") {
      return json::array(
          {{{"reply", {{"turn", {{"id", "$turn"}}}}}},
           {{"notify", "item/agentMessage/delta"},
            {"params", {{"threadId", "$thread"}, {"turnId", "$turn"}, {"delta", "hello"}}}},
           {{"notify", "turn/completed"}, {"params", completed}}});
    }
    if (method == "turn/interrupt") {
      json interrupted = completed;
      interrupted["turn"]["status"] = "interrupted";
      return json::array(
          {{{"reply", json::object()}}, {{"notify", "turn/completed"}, {"params", interrupted}}});
    }
    if (method == "thread/archive") return json::array({{{"reply", json::object()}}});
    return json::array({{{"error", {{"code", -32601}, {"message", "unknown method"}}}}});
  }

  void end_commands(const std::string& thread) {
    for (const pid_t pid : commands_[thread]) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    commands_.erase(thread);
  }

  json substitute(const json& value, const std::map<std::string, std::string>& vars) {
    if (value.is_string()) {
      std::string text = value;
      if (text == "$answer") return answer_;
      for (const auto& [name, replacement] : vars) {
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
          text.replace(at, name.size(), replacement);
          at += replacement.size();
        }
      }
      return text;
    }
    if (value.is_structured()) {
      json copy = value;
      for (auto& member : copy) member = substitute(member, vars);
      return copy;
    }
    return value;
  }

  void perform(const json& action, const json& id, const std::map<std::string, std::string>& vars) {
    if (action.contains("reply")) {
      write_out(json{{"id", id}, {"result", substitute(action["reply"], vars)}}.dump());
    } else if (action.contains("error")) {
      write_out(json{{"id", id}, {"error", substitute(action["error"], vars)}}.dump());
    } else if (action.contains("notify")) {
      json note = {{"method", action["notify"]}};
      if (action.contains("params")) note["params"] = substitute(action["params"], vars);
      write_out(note.dump());
    } else if (action.contains("ask")) {
      const int asked = 1000 + ++asks_;
      json request = {{"id", asked}, {"method", action["ask"]}};
      if (action.contains("params")) request["params"] = substitute(action["params"], vars);
      write_out(request.dump());
      await_answer(asked);
    } else if (action.contains("raw")) {
      write_out(action["raw"].get<std::string>());
    } else if (action.contains("big")) {
      write_out(std::string(action["big"].get<std::size_t>(), 'x'));
    } else if (action.contains("stderr")) {
      std::cerr << action["stderr"].get<std::string>() << std::flush;
    } else if (action.contains("sleep_ms")) {
      ::usleep(action["sleep_ms"].get<unsigned>() * 1000);
    } else if (action.contains("exit")) {
      std::fflush(stdout);
      std::_Exit(action["exit"].get<int>());
    } else if (action.contains("hang")) {
      hang();
    } else if (action.contains("command")) {
      const pid_t pid = spawn_session_child("commands");
      if (pid > 0) commands_[vars.at("$thread")].push_back(pid);
    }
  }

  // Lines that arrive meanwhile are handled after the current request.
  void await_answer(int asked) {
    std::string line;
    while (std::getline(std::cin, line)) {
      append_line("input.jsonl", line);
      const json message = json::parse(line, nullptr, false);
      if (message.is_object() && message.value("id", json()) == asked &&
          !message.contains("method")) {
        answer_ = message;
        return;
      }
      queued_.push_back(line);
    }
  }

  std::deque<std::string> queued_;
  std::map<std::string, int> calls_;
  std::map<std::string, std::vector<pid_t>> commands_;
  int asks_ = 0;
  json answer_;
};

std::string argument_after(int argc, char** argv, const std::string& flag) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == flag) return argv[i + 1];
  return {};
}

void spawn_sleeper() {
  char sleep_program[] = "sleep";
  char seconds[] = "60";
  char* arguments[] = {sleep_program, seconds, nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, arguments, environ) == 0)
    append_line("sleepers", std::to_string(pid));
}

// The permission bits of the folder that holds `file`, in octal.
void record_mode(const std::string& file) {
  const auto perms =
      std::filesystem::status(std::filesystem::path(file).parent_path()).permissions();
  char text[8];
  std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(perms));
  append_line("mode.txt", text);
}

// Set before the handler is installed; the handler only reads it.
std::string signals_path;

void note_term(int) {
  const int fd = ::open(signals_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(fd, "TERM\n", 5);
    ::close(fd);
  }
  ::_exit(143);
}

int play_script(int argc, char** argv) {
  signals_path = record_path("signals");
  ::signal(SIGTERM, note_term);
  const std::string input((std::istreambuf_iterator<char>(std::cin)),
                          std::istreambuf_iterator<char>());
  if (const std::string path = record_path("stdin.txt"); !path.empty())
    std::ofstream(path) << input;
  const char* script_path = std::getenv("FAKE_CLI_SCRIPT");
  if (!script_path) return 0;
  std::ifstream script(script_path);
  std::string line;
  while (std::getline(script, line)) {
    const auto space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "out")
      write_out(rest);
    else if (verb == "err")
      std::cerr << rest << std::flush;
    else if (verb == "sleep")
      ::usleep(std::stoul(rest) * 1000);
    else if (verb == "bigline")
      write_out(std::string(std::stoul(rest), 'x'));
    else if (verb == "last")
      std::ofstream(argument_after(argc, argv, "-o")) << rest;
    else if (verb == "sleeper")
      spawn_sleeper();
    else if (verb == "session-child")
      spawn_session_child("session-children");
    else if (verb == "record-mode")
      record_mode(argument_after(argc, argv, "-o"));
    else if (verb == "close-stdout")
      ::close(1);
    else if (verb == "hang")
      hang();
    else if (verb == "exit")
      return std::stoi(rest);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  record_start(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "app-server") {
    AppServer().run();
    return 0;
  }
  return play_script(argc, argv);
}
