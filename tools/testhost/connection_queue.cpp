#include "testhost/connection_queue.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/log.hpp"

namespace vorlik::testhost {

ConnectionQueue::ConnectionQueue()
    : pool_(WorkerPoolOptions{.max_workers = kMaxConnectionThreads,
                              .idle_timeout = std::chrono::seconds(10)}),
      hand_over_thread_([this](std::stop_token stop) { hand_over(std::move(stop)); }) {}

void ConnectionQueue::enqueue(std::function<void()> connection) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(connection));
  }
  arrived_.notify_one();
}

void ConnectionQueue::hand_over(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    arrived_.wait(lock, stop, [&] { return !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopped with nothing left
    auto task = std::make_shared<std::function<void()>>(std::move(waiting_.front()));
    waiting_.pop_front();
    lock.unlock();
    // The task owns the socket: should no thread start for it, it is served here rather than
    // left open.
    if (auto submitted = pool_.submit([task] { (*task)(); }); !submitted) {
      log_line("testhost", "connection served on the hand-over thread: {}",
               submitted.error().message);
      (*task)();
    }
    lock.lock();
  }
}

void ConnectionQueue::shutdown() {
  // What has arrived is handed over before the hand-over ends; the pool then serves it all.
  hand_over_thread_.request_stop();
  hand_over_thread_.join();
  pool_.shutdown();
}

ListeningSocket serve_connections_apart(httplib::Server& server) {
  server.new_task_queue = [] { return new ConnectionQueue(); };
  server.set_keep_alive_timeout(kIdleConnectionSeconds);
  auto listening = std::make_shared<std::atomic<int>>(-1);
  // In place of httplib's own options, which only reuse the address.
  server.set_socket_options([listening](socket_t socket) {
    const int yes = 1;
    (void)::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening->store(socket);
  });
  return listening;
}

void lengthen_accept_queue(const ListeningSocket& socket) {
  // On a socket that already listens, listen only changes the length of its queue.
  if (const int fd = socket->load(); fd >= 0 && ::listen(fd, SOMAXCONN) != 0) {
    log_line("testhost", "the accept queue keeps its length: {}", std::strerror(errno));
  }
}

}  // namespace vorlik::testhost
