#pragma once

#include "ipc/call.hpp"

namespace vorlik::testhost {

// Commands that exist only in the test host (with --test-commands), for what no
// product command shows yet: `__test_stream` {count, channel} sends `count` messages
// {"n": i} and ends; `__test_fail` {status, message} fails with that error.
// False when the call is not one of them.
bool run_test_command(ipc::Call& call);

}  // namespace vorlik::testhost
