#pragma once

#include <functional>

namespace vorlik::commands {

// Runs one command's work off the calling thread; never blocks the caller.
void spawn_task(std::move_only_function<void()> work);

}  // namespace vorlik::commands
