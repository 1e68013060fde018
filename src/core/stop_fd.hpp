#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <stop_token>
#include <utility>

#include "core/unique_fd.hpp"

namespace vorlik {

// An eventfd that becomes readable when `stop` is requested, so poll(2) can wait on it.
class StopFd {
 public:
  explicit StopFd(std::stop_token stop)
      : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        on_stop_(std::move(stop), Signal{fd_.get()}) {}
  int get() const { return fd_.get(); }

 private:
  struct Signal {
    int fd;
    void operator()() const noexcept {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
    }
  };
  UniqueFd fd_;
  std::stop_callback<Signal> on_stop_;
};

}  // namespace vorlik
