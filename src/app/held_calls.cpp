#include "app/held_calls.hpp"

#include <utility>

namespace vorlik::app {

HeldCalls::HeldCalls(Dispatch dispatch, NeedsState needs_state)
    : dispatch_(std::move(dispatch)), needs_state_(std::move(needs_state)) {}

bool HeldCalls::take(ipc::Call& call) {
  if (released_ || !needs_state_(call.name)) return dispatch_(call);
  held_.push_back(std::move(call));
  return true;
}

void HeldCalls::release() {
  released_ = true;
  // Only names a command has are held, so each is taken there.
  for (ipc::Call& call : std::exchange(held_, {})) dispatch_(call);
}

}  // namespace vorlik::app
