#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "ipc/call.hpp"

namespace vorlik::testhost {

// Commands that exist only in the test host (with --test-commands), for what no
// product command shows yet: `__test_stream` {count, channel} sends `count` messages
// {"n": i} and ends; `__test_fail` {status, message} fails with that error;
// `__test_next_dialog` {paths} queues what the next native dialog answers (an array of paths,
// or null for a cancelled dialog). False when the call is not one of them.
bool run_test_command(ipc::Call& call);

// The oldest queued dialog answer; a dialog with none queued is cancelled (none).
std::optional<std::vector<std::filesystem::path>> next_dialog_answer();

}  // namespace vorlik::testhost
