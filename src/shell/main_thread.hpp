#pragma once

#include <chrono>
#include <functional>

namespace vorlik::shell {

// GTK and WebKit belong to the thread that runs the event loop. These hand work to it.

// Marks the calling thread as the main thread; called once before the loop starts.
void adopt_main_thread();
bool on_main_thread();

// Queues `work` on the main loop and returns at once.
void post_to_main(std::move_only_function<void()> work);

// Runs `work` on the main loop and waits for it, at most `bound`; runs it directly when
// already on the main thread. False when the loop did not get to it in time; the work may
// still run later, so it must own what it touches.
bool run_on_main(std::move_only_function<void()> work,
                 std::chrono::milliseconds bound = std::chrono::seconds(5));

}  // namespace vorlik::shell
