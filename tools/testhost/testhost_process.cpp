/*
 * Runs a test host as a child process and talks to it over HTTP. The constructor makes the token,
 * starts the program and reads the port from its first output line; `invoke`, `ok` and the channel
 * readers need both values. A failed start is recorded as a test failure and not thrown, so check
 * `started()` before going on. `child_` holds the process until `kill_hard`, which the destructor
 * also calls, or an `end_with` that saw the exit clears it.
 */
#include "testhost/testhost_process.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <regex>

#include "core/ids.hpp"

extern char** environ;

namespace vorlik::testhost {
namespace {

// The first line the host prints, read with a bound.
std::string first_line(int fd, std::chrono::milliseconds bound) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // At least 1 ms is passed, because a remainder under a millisecond rounds to 0 and a negative
    // timeout would make `poll` wait without limit. A timeout or an interrupted poll goes back to
    // the deadline check.
    if (::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0) continue;
    char c = 0;
    // Reads one byte at a time so that nothing after the newline is taken from the pipe. At end of
    // file, the text so far is returned.
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

}  // namespace

TesthostProcess::TesthostProcess(const std::filesystem::path& program,
                                 const std::map<std::string, std::string>& environment) {
  Environment variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // Splits at the first equals sign only, so "A=b=c" gives A the value "b=c".
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // Applied after the inherited variables, so the caller's value wins for a name found in both.
  for (const auto& [name, value] : environment) variables[name] = value;
  token_ = new_uuid_v4();
  // Port 0 leaves the choice of a free port to the system, which is why the real one has to be
  // read from the output.
  auto child = spawn_process(SpawnRequest{.program = program.string(),
                                          .arguments = {"--port", "0", "--token", token_},
                                          .environment = variables,
                                          .stdout_mode = ChildStdio::pipe,
                                          .stderr_mode = ChildStdio::null});
  if (!child) {
    ADD_FAILURE() << "cannot start the test host: " << child.error().message();
    return;
  }
  const std::string line = first_line(child->stdout_pipe.get(), std::chrono::seconds(20));
  std::smatch match;
  static const std::regex listening(R"(^listening http://127\.0\.0\.1:(\d+)/\?token=\S+$)");
  if (!std::regex_match(line, match, listening)) {
    ADD_FAILURE() << "unexpected first line of the test host: " << line;
  } else {
    // Only the digits are captured, so ":40123/" in the line sets `port_` to 40123. On a mismatch
    // it stays 0 and `started()` is false.
    port_ = std::stoi(match[1]);
  }
  // Kept even when the line did not match, so the destructor still ends the process.
  child_ = std::move(*child);
}

TesthostProcess::~TesthostProcess() {
  kill_hard();
}

// Waiting after the signal reaps the child, and the reset turns a second call, such as the
// destructor's, into a no-op.
void TesthostProcess::kill_hard() {
  if (!child_) return;
  if (auto pid = child_->id()) ::kill(*pid, SIGKILL);
  (void)child_->wait();
  child_.reset();
}

std::optional<int> TesthostProcess::end_with(int signal, std::chrono::milliseconds bound) {
  if (!child_) return std::nullopt;
  if (auto pid = child_->id()) ::kill(*pid, signal);
  pollfd exited{child_->exit_fd(), POLLIN, 0};
  // On a timeout `child_` is left in place, so the caller can try another signal or leave the
  // process to the destructor.
  if (::poll(&exited, 1, static_cast<int>(bound.count())) <= 0) return std::nullopt;
  auto status = child_->wait();
  child_.reset();
  if (!status) return std::nullopt;
  return *status;
}

json TesthostProcess::invoke(const std::string& name, const json& arguments) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(std::chrono::seconds(60));
  auto response = client.Post("/ipc/" + name, httplib::Headers{{"X-Vorlik-Token", token_}},
                              arguments.dump(), "application/json");
  // Neither this object nor the discarded value that `parse` gives for a malformed body contains
  // "ok", so `ok` reports both as failures.
  if (!response) return json{{"transport", httplib::to_string(response.error())}};
  return json::parse(response->body, nullptr, false);
}

json TesthostProcess::ok(const std::string& name, const json& arguments) {
  const json answer = invoke(name, arguments);
  if (!answer.is_object() || !answer.contains("ok")) {
    ADD_FAILURE() << name << " failed: " << answer.dump();
    return nullptr;
  }
  return answer["ok"];
}

std::vector<json> TesthostProcess::read_channel_until(
    const std::string& id, std::chrono::milliseconds bound,
    const std::function<bool(const json&)>& until) {
  std::vector<json> events;
  std::string buffer;
  bool done = false;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  httplib::Client client("127.0.0.1", port_);
  // Ends a read during which nothing arrives for `bound`; the deadline check in the callback ends
  // a stream that keeps sending.
  client.set_read_timeout(bound);
  (void)client.Get("/channel/" + id + "?token=" + token_, [&](const char* data, std::size_t size) {
    buffer.append(data, size);
    // Chunks need not match event borders. If "data: 1" arrives without its blank line, it stays
    // in `buffer` until a later chunk completes it.
    for (auto end = buffer.find("\n\n"); end != std::string::npos; end = buffer.find("\n\n")) {
      const std::string event = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      if (event.starts_with("event: end")) {
        done = true;
      } else if (event.starts_with("data: ")) {
        events.push_back(json::parse(event.substr(6), nullptr, false));
        if (until && until(events.back())) done = true;
      }
    }
    // Returning false makes the client abandon the request, which is how an endless stream is
    // left.
    return !done && std::chrono::steady_clock::now() < deadline;
  });
  return events;
}

std::vector<json> TesthostProcess::read_channel(const std::string& id,
                                                std::chrono::milliseconds bound) {
  return read_channel_until(id, bound, nullptr);
}

// A UUID has 36 characters, 4 of them hyphens, so the id is 3 + 32 = 35 long, within the 64 the
// registry accepts.
std::string new_channel_id() {
  std::string id = "ch-";
  for (char c : new_uuid_v4())
    if (c != '-') id += c;
  return id;
}

std::vector<std::string> event_types(const std::vector<json>& events) {
  std::vector<std::string> types;
  // Events must be JSON objects, since `value` throws on other kinds. One without a `type` gives
  // an empty text, so positions still match.
  for (const auto& event : events) types.push_back(event.value("type", ""));
  return types;
}

}  // namespace vorlik::testhost
