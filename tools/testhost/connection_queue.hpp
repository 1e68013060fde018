#pragma once

// The test host's connections each hold a thread from their first byte to their close: an event
// stream for as long as its channel is open, an idle connection until its keep-alive passes.
// A fixed pool of a few threads is therefore held by a few channels or a handful of idle
// sockets, and every command waits behind them.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/worker_pool.hpp"

namespace vorlik::testhost {

// Far above what a browser opens at once (six per host, plus one per open channel).
inline constexpr std::size_t kMaxConnectionThreads = 512;
// How long a connection may sit without a request before it is closed.
inline constexpr int kIdleConnectionSeconds = 2;

// httplib's queue of accepted connections, served on threads started as they are needed. The
// threads are started off the listening thread: starting one can take milliseconds on a busy
// machine, and a listening thread that waits for it lets the kernel's short accept queue
// overflow, so new connections wait a second or more for their retry.
class ConnectionQueue : public httplib::TaskQueue {
 public:
  ConnectionQueue();
  void enqueue(std::function<void()> connection) override;
  void shutdown() override;

 private:
  void hand_over(std::stop_token stop);

  WorkerPool pool_;
  std::mutex mutex_;
  std::condition_variable_any arrived_;
  std::deque<std::function<void()>> waiting_;
  std::jthread hand_over_thread_;
};

// The listening socket as httplib makes it; -1 until the server is bound.
using ListeningSocket = std::shared_ptr<std::atomic<int>>;

// Serves `server`'s connections on a `ConnectionQueue` and bounds their idle time; notes the
// listening socket for `lengthen_accept_queue`.
ListeningSocket serve_connections_apart(httplib::Server& server);

// httplib listens with room for five connections not yet accepted; a sixth that arrives at once
// is dropped and tries again a second later. Once bound, the socket gets the system's limit.
void lengthen_accept_queue(const ListeningSocket& socket);

}  // namespace vorlik::testhost
