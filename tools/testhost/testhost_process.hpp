#pragma once

// The test host as a user's window meets it: a separate process on loopback, reached through
// its command and channel routes. For tests that must see the whole road, restarts included.

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/process.hpp"

namespace vorlik::testhost {

class TesthostProcess {
 public:
  // Starts `program` with `environment` added to this process's own; waits for its address.
  TesthostProcess(const std::filesystem::path& program,
                  const std::map<std::string, std::string>& environment);
  ~TesthostProcess();
  TesthostProcess(const TesthostProcess&) = delete;
  TesthostProcess& operator=(const TesthostProcess&) = delete;

  bool started() const { return port_ > 0; }

  // The answer as the page's bridge reads it: {"ok": value} or {"err": value}.
  json invoke(const std::string& name, const json& arguments);
  // The value of an answer that must succeed; a failure is reported and gives null.
  json ok(const std::string& name, const json& arguments);

  // The channel's messages until it ends, or until `bound` passes (then what came so far).
  std::vector<json> read_channel(const std::string& id, std::chrono::milliseconds bound);
  // Messages of the channel until one satisfies `until` (included); the stream is then left.
  std::vector<json> read_channel_until(const std::string& id, std::chrono::milliseconds bound,
                                       const std::function<bool(const json&)>& until);

  // SIGKILL, as a crash or a power cut would end it.
  void kill_hard();
  // Sends `signal` and waits at most `bound` for the host to end: its raw wait status, or
  // nothing when it is still running (it is then killed with the fixture).
  std::optional<int> end_with(int signal, std::chrono::milliseconds bound);

  int port() const { return port_; }
  const std::string& token() const { return token_; }

 private:
  std::optional<ChildProcess> child_;
  int port_ = 0;
  std::string token_;
};

// A fresh "ch-…" channel id.
std::string new_channel_id();

// The `type` of each message, in order.
std::vector<std::string> event_types(const std::vector<json>& events);

}  // namespace vorlik::testhost
