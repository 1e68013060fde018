#include "commands/task.hpp"

#include "core/worker_pool.hpp"

namespace vorlik::commands {

// A task the pool refuses is dropped, and with it its call's responder, which rejects the call.
void spawn_task(std::move_only_function<void()> work) {
  (void)worker_pool().submit(std::move(work));
}

}  // namespace vorlik::commands
