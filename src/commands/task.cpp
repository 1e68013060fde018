#include "commands/task.hpp"

#include <thread>

namespace vorlik::commands {

void spawn_task(std::move_only_function<void()> work) {
  std::thread(std::move(work)).detach();
}

}  // namespace vorlik::commands
