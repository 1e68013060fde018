#pragma once

#include <memory>
#include <stop_token>

namespace vorlik {

// A cancellation point in a tree: a run owns one scope, each child run a scope made from the
// run's token, and so on down. Cancelling a scope cancels every scope below it; a scope made
// from an already cancelled token is born cancelled. Cancelling a child leaves its parent alone.
class CancelScope {
 public:
  CancelScope();
  explicit CancelScope(std::stop_token parent);
  CancelScope(CancelScope&&) noexcept;
  CancelScope& operator=(CancelScope&&) noexcept;
  ~CancelScope();

  std::stop_token token() const noexcept { return source_.get_token(); }
  bool cancelled() const noexcept { return source_.stop_requested(); }
  // True for the call that did the cancelling, false when it had already happened.
  bool cancel() noexcept { return source_.request_stop(); }

 private:
  struct Forward {
    std::stop_source target;
    void operator()() noexcept { target.request_stop(); }
  };

  std::stop_source source_;
  // Heap-held because a stop_callback cannot move; it unregisters from the parent on destruction.
  std::unique_ptr<std::stop_callback<Forward>> parent_link_;
};

}  // namespace vorlik
