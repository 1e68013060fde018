#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "ipc/call.hpp"

namespace vorlik::app {

// The window's calls while the start-up road still builds the state nearly every command reads.
// The page loads, runs and draws meanwhile (the road may wait seconds on the login shell): a
// call that needs the state waits here, in the order the calls came, until the road has
// finished; the others go on at once, so the window can show itself. Main thread only.
class HeldCalls {
 public:
  // False when no command has the call's name; the call is then left unanswered, and its
  // responder, once dropped, rejects it.
  using Dispatch = std::function<bool(ipc::Call&)>;
  // True only for names a command has.
  using NeedsState = std::function<bool(std::string_view name)>;

  HeldCalls(Dispatch dispatch, NeedsState needs_state);

  // True when the call was taken: held, or handed on and taken there.
  bool take(ipc::Call& call);
  // The road has finished: the held calls are handed on in order, and every later one at once.
  void release();

 private:
  Dispatch dispatch_;
  NeedsState needs_state_;
  bool released_ = false;
  std::vector<ipc::Call> held_;
};

}  // namespace vorlik::app
